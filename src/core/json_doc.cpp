/*
 * Parses, renders, edits and compares JSON documents. Parsing relies on parse_json_limited; when
 * that refuses the text, json_error_offset goes over it again for the place, and position_message
 * turns the place into a line and column. The other functions work on the finished tree.
 */
#include "core/json_doc.h"

#include <nlohmann/json.hpp>

#include "core/json_limited.h"
#include "core/text.h"

namespace zevo {
namespace {

std::string position_message(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
  return fmt::format("第 {} 行第 {} 列：不是有效的 JSON", line, column);
}

// True for signed and unsigned storage alike.
bool is_integer(const Json& v) { return v.is_number_integer(); }

}  // namespace

Result<Json> parse_json_document(std::string_view text) {
  if (is_blank(text)) return Json::object();
  Json value = parse_json_limited(text);
  if (!value.is_discarded()) return value;
  // The library's own text quotes what it last read; only the place is kept.
  const std::size_t offset = json_error_offset(text);
  // The offset is one past the offending character, so one step back lands on it; 0 stays 0, as
  // the unsigned value would wrap.
  return fail(position_message(text, offset > 0 ? offset - 1 : 0));
}

std::string render_json_document(const Json& value) {
  return render_json_text(value) + "\n";
}

std::string render_json_text(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

bool remove_key_last_moves_in(Json& object, const std::string& key) {
  if (!object.is_object() || !object.contains(key)) return false;
  // The object holds key, so it is not empty and has a last entry.
  const std::string last = std::prev(object.end()).key();
  if (last == key) {
    object.erase(key);
    return true;
  }
  // A plain erase would close the gap and keep the order. Rebuilding puts the last entry into it:
  // A, K, B, C without K becomes A, C, B.
  Json rebuilt = Json::object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == key) {
      rebuilt[last] = std::move(object[last]);
    } else if (it.key() != last) {
      rebuilt[it.key()] = std::move(it.value());
    }
  }
  object = std::move(rebuilt);
  return true;
}

bool json_same(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) {
    if (is_integer(a) != is_integer(b)) return false;
    if (is_integer(a)) {
      if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
      if (a.is_number_unsigned() || b.is_number_unsigned()) {
        const Json& u = a.is_number_unsigned() ? a : b;
        const Json& s = a.is_number_unsigned() ? b : a;
        // The sign is tested before the cast, which would turn -1 into 18446744073709551615 and
        // make it equal to that unsigned value.
        return s.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(s.get<std::int64_t>()) == u.get<std::uint64_t>();
      }
      return a.get<std::int64_t>() == b.get<std::int64_t>();
    }
    return a.get<double>() == b.get<double>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!json_same(a[i], b[i])) return false;
    return true;
  }
  // Key order does not matter: with equal sizes, looking up each key of a in b is enough.
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !json_same(it.value(), *other)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace zevo
