#include "core/json_reader.h"

#include <locale.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/json_bytes.h"
#include "core/text.h"

namespace zevo {
namespace {

// Number text (already checked against the grammar) as a double, read the
// same in every locale.
double to_double(std::string_view digits) {
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  std::string text(digits);
  return ::strtod_l(text.c_str(), nullptr, c_locale);
}

// An object's members as the vector they are kept in (the map's own
// operator[] looks up keys).
using Members = Json::object_t::Container;

// Where each key of a large object sits, so that a repeated key is found
// without a walk over all the others.
class KeyIndex {
 public:
  static constexpr std::size_t kFrom = 32;  // smaller objects are searched in order

  // The position of key among members, or members.size() when it is new.
  std::size_t find(const Members& members, const std::string& key) {
    if (members.size() < kFrom) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == key) return i;
      }
      return members.size();
    }
    while (indexed_ < members.size()) {
      at_.emplace(hash(members[indexed_].first), indexed_);
      ++indexed_;
    }
    auto [from, to] = at_.equal_range(hash(key));
    for (auto it = from; it != to; ++it) {
      if (members[it->second].first == key) return it->second;
    }
    return members.size();
  }

 private:
  static std::size_t hash(const std::string& key) { return std::hash<std::string>{}(key); }
  std::unordered_multimap<std::size_t, std::size_t> at_;
  std::size_t indexed_ = 0;
};

class Reader {
 public:
  Reader(std::string_view text, std::size_t depth_limit, LoneSurrogates lone)
      : p_(text.data()), end_(text.data() + text.size()), limit_(depth_limit), lone_(lone) {}

  Json read() {
    Json out;
    // A UTF-8 byte order mark is skipped at the very start, as the library does.
    if (p_ != end_ && byte(*p_) == 0xEF) {
      if (end_ - p_ < 3 || byte(p_[1]) != 0xBB || byte(p_[2]) != 0xBF) return Json(Json::value_t::discarded);
      p_ += 3;
    }
    skip_space();
    if (!value(out, 0)) return Json(Json::value_t::discarded);
    skip_space();
    // The library takes a NUL byte for the end of the text.
    if (p_ != end_ && *p_ != '\0') return Json(Json::value_t::discarded);
    return out;
  }

 private:
  static unsigned char byte(char c) { return static_cast<unsigned char>(c); }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool next_is(char c) { return p_ != end_ && *p_ == c; }

  bool value(Json& out, std::size_t depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"':
        ++p_;
        out = Json::string_t();
        return string(*out.get_ptr<Json::string_t*>());
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return number(out);
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  bool array(Json& out, std::size_t depth) {
    if (depth > limit_) return false;
    ++p_;
    out = Json::array();
    auto& items = *out.get_ptr<Json::array_t*>();
    skip_space();
    if (next_is(']')) return ++p_, true;
    for (;;) {
      skip_space();
      if (!value(items.emplace_back(), depth)) return false;
      skip_space();
      if (next_is(',')) {
        ++p_;
      } else {
        return next_is(']') && (++p_, true);
      }
    }
  }

  bool object(Json& out, std::size_t depth) {
    if (depth > limit_) return false;
    ++p_;
    out = Json::object();
    Members& members = *out.get_ptr<Json::object_t*>();
    KeyIndex index;
    skip_space();
    if (next_is('}')) return ++p_, true;
    // Most objects have a few members: one allocation instead of growing by one, two, four.
    members.reserve(4);
    for (;;) {
      skip_space();
      if (!next_is('"')) return false;
      ++p_;
      std::string key;
      if (!string(key)) return false;
      skip_space();
      if (!next_is(':')) return false;
      ++p_;
      skip_space();
      // A repeated key keeps its first place and takes the later value.
      std::size_t at = index.find(members, key);
      Json& slot = at < members.size() ? members[at].second : members.emplace_back(std::move(key), nullptr).second;
      if (!value(slot, depth)) return false;
      skip_space();
      if (next_is(',')) {
        ++p_;
      } else {
        return next_is('}') && (++p_, true);
      }
    }
  }

  // The string after its opening quote, appended to out in runs.
  bool string(std::string& out) {
    const char* run = p_;
    for (;;) {
      while (end_ - p_ >= 8 && json_bytes::plain_word(p_)) p_ += 8;
      while (p_ != end_ && json_bytes::plain(byte(*p_))) ++p_;
      if (p_ == end_) return false;
      const unsigned char c = byte(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        return true;
      }
      if (c == '\\') {
        out.append(run, p_);
        ++p_;
        if (!escape(out)) return false;
        run = p_;
        continue;
      }
      if (c < 0x80) return false;  // a control byte
      std::size_t n = json_bytes::utf8_length(p_, static_cast<std::size_t>(end_ - p_));
      if (n == 0) return false;
      p_ += n;
    }
  }

  // Four hex digits, or -1.
  int hex4() {
    if (end_ - p_ < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return -1;
      }
      v = v * 16 + d;
    }
    return v;
  }

  bool escape(std::string& out) {
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    int cp = hex4();
    if (cp < 0) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = surrogate_pair(cp);
    if (cp < 0) return false;
    append_utf8(out, static_cast<char32_t>(cp));
    return true;
  }

  // The code point of a high surrogate and the escaped low one after it, or
  // for a lone one U+FFFD (the text after it read again) or -1.
  int surrogate_pair(int high) {
    const char* after = p_;
    if (high <= 0xDBFF && end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u') {
      p_ += 2;
      const int low = hex4();
      if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    }
    if (lone_ == LoneSurrogates::kRefuse) return -1;
    p_ = after;
    return 0xFFFD;
  }

  bool digits() {
    const char* from = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ != from;
  }

  // Integers without sign that fit 64 bits are unsigned, negative ones that
  // fit are signed, everything else is a double, as in the library.
  bool number(Json& out) {
    const char* start = p_;
    const bool negative = next_is('-');
    if (negative) ++p_;
    if (next_is('0')) {
      ++p_;
    } else if (p_ == end_ || *p_ < '1' || *p_ > '9' || !digits()) {
      return false;
    }
    bool integral = true;
    if (next_is('.')) {
      ++p_;
      integral = false;
      if (!digits()) return false;
    }
    if (next_is('e') || next_is('E')) {
      ++p_;
      integral = false;
      if (next_is('+') || next_is('-')) ++p_;
      if (!digits()) return false;
    }
    if (integral) {
      constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
      std::uint64_t magnitude = 0;
      bool fits = true;
      for (const char* d = start + (negative ? 1 : 0); d != p_ && fits; ++d) {
        const auto digit = static_cast<std::uint64_t>(*d - '0');
        fits = magnitude <= (kMax - digit) / 10;
        magnitude = magnitude * 10 + digit;
      }
      constexpr auto kMinMagnitude = std::uint64_t{1} << 63;  // of the most negative int64
      if (fits && !negative) {
        out = static_cast<Json::number_unsigned_t>(magnitude);
        return true;
      }
      if (fits && magnitude <= kMinMagnitude) {
        out = magnitude == kMinMagnitude ? std::numeric_limits<Json::number_integer_t>::min()
                                         : -static_cast<Json::number_integer_t>(magnitude);
        return true;
      }
    }
    double value = to_double(std::string_view(start, static_cast<std::size_t>(p_ - start)));
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
  }

  const char* p_;
  const char* end_;
  std::size_t limit_;
  LoneSurrogates lone_;
};

}  // namespace

Json read_json(std::string_view text, std::size_t depth_limit, LoneSurrogates lone) {
  return Reader(text, depth_limit, lone).read();
}

}  // namespace zevo
