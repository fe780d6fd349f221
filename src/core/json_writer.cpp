/*
 * Walks a Json tree depth first and appends its compact text to a string the caller owns. Strings
 * are copied in runs between the bytes that need an escape, and integers are printed directly.
 * Doubles, binary and discarded values, and strings with malformed UTF-8, go to the library's
 * serializer, which writes to the same string, so the order of the output holds. Recursion follows
 * the nesting of the value, so a deep tree needs a deep stack.
 */
#include "core/json_writer.h"

#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/json_bytes.h"

namespace zevo {
namespace {

// Appends text escaped, without quotes; false (having appended nothing) when
// text is not well-formed UTF-8.
bool append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t start = out.size();
  // Bytes from run up to i are checked but not yet copied; they are appended only before an escape
  // or at the end.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (json_bytes::plain(c)) {
      ++i;
      while (text.size() - i >= 8 && json_bytes::plain_word(text.data() + i)) i += 8;
      continue;
    }
    if (c >= 0x80) {
      std::size_t n = json_bytes::utf8_length(text.data() + i, text.size() - i);
      if (n == 0) {
        // Earlier runs and escapes may already be in out, so it is cut back to its old length.
        out.resize(start);
        return false;
      }
      i += n;
      continue;
    }
    out.append(text.data() + run, i - run);
    run = ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
  return true;
}

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void value(const Json& v) {
    switch (v.type()) {
      case Json::value_t::object: {
        out_ += '{';
        bool first = true;
        for (const auto& [key, member] : *v.get_ptr<const Json::object_t*>()) {
          if (!first) out_ += ',';
          first = false;
          string(key, nullptr);
          out_ += ':';
          value(member);
        }
        out_ += '}';
        return;
      }
      case Json::value_t::array: {
        out_ += '[';
        bool first = true;
        for (const auto& item : *v.get_ptr<const Json::array_t*>()) {
          if (!first) out_ += ',';
          first = false;
          value(item);
        }
        out_ += ']';
        return;
      }
      case Json::value_t::string:
        string(*v.get_ptr<const Json::string_t*>(), &v);
        return;
      case Json::value_t::boolean:
        out_ += v.get<bool>() ? "true" : "false";
        return;
      case Json::value_t::null:
        out_ += "null";
        return;
      case Json::value_t::number_integer:
        number(v.get<Json::number_integer_t>());
        return;
      case Json::value_t::number_unsigned:
        number(v.get<Json::number_unsigned_t>());
        return;
      default:  // doubles, binary, discarded
        library(v);
    }
  }

  // Text as a JSON string; `whole` is the value it came from, if any.
  void string(std::string_view text, const Json* whole) {
    out_ += '"';
    if (append_escaped(out_, text)) {
      out_ += '"';
      return;
    }
    // append_escaped left nothing behind, so the last character is the opening quote. It goes
    // because the library writes its own quotes.
    out_.pop_back();
    // Malformed UTF-8: the library's replacement characters, exactly.
    if (whole) {
      library(*whole);
    } else {
      library(Json(std::string(text)));
    }
  }

 private:
  template <class Number>
  void number(Number n) {
    // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so to_chars has
    // room and its error code needs no check.
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
  }

  void library(const Json& v) {
    // Built on first use and kept for the Writer's life, so a tree without such values does not
    // pay for it.
    if (!library_) library_.emplace(nlohmann::detail::output_adapter<char>(out_), ' ', Json::error_handler_t::replace);
    library_->dump(v, false, false, 0);
  }

  std::string& out_;
  std::optional<nlohmann::detail::serializer<Json>> library_;
};

}  // namespace

void append_json(std::string& out, const Json& value) { Writer(out).value(value); }

std::string json_compact(const Json& value) {
  std::string out;
  append_json(out, value);
  return out;
}

void append_json_string(std::string& out, std::string_view text) { Writer(out).string(text, nullptr); }

}  // namespace zevo
