/*
 * Splits TOML text into statements in one pass: a single cursor moves forward through mutually
 * recursive readers, and the first error ends the scan. Keys are decoded, because they are
 * compared by content, but values keep only their kind and byte span, plus the entries if they are
 * inline tables. The statement spans follow each other without gaps, so they cover all the text
 * that was read. Nesting is bounded by one depth count that keys and values share.
 */
#include "toml/syntax.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/text.h"

namespace zevo::toml::detail {
namespace {

// Bounds the recursion of value(). With a one-part key the outermost value has depth 1, so 256
// values may nest and the next one fails.
constexpr int kMaxDepth = 256;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_bare_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' || c == '-';
}

class Scanner {
 public:
  Scanner(std::string_view text, SyntaxError& error) : t_(text), err_(error) {}

  bool run(std::vector<Statement>& out) {
    // A statement ends a line (but the last): one count spares the regrowth.
    std::size_t lines = 0;
    for (const char *p = t_.data(), *end = p + t_.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))); ++p)
      ++lines;
    // The two extra places are for a byte order mark and a last line without a line end.
    out.reserve(out.size() + lines + 2);
    if (t_.starts_with("\xEF\xBB\xBF")) {
      // The mark gets a trivia statement of its own, so the spans still start at byte 0.
      out.push_back({Statement::Kind::kTrivia, {0, 3}, {}, {}});
      i_ = 3;
    }
    while (i_ < t_.size()) {
      Statement st;
      if (!statement(st)) return false;
      out.push_back(std::move(st));
    }
    return true;
  }

 private:
  std::string_view t_;
  std::size_t i_ = 0;
  SyntaxError& err_;
  std::vector<std::string> parts_;  // of the key being read

  // Records the cursor as the error's place, so a reader must put i_ where the message should
  // point before it calls this. Returning false lets callers write return fail(...).
  bool fail(std::string_view what) {
    err_ = {i_, what};
    return false;
  }
  // Past the end this gives '\0', so looking ahead needs no bounds check. A zero byte in the text
  // looks the same, so loops that wait for a certain character also ask at_end().
  char peek(std::size_t k = 0) const { return i_ + k < t_.size() ? t_[i_ + k] : '\0'; }
  bool at_end() const { return i_ >= t_.size(); }
  // A carriage return alone is not a line end.
  bool at_newline() const { return peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }
  bool starts(std::string_view s) const { return t_.substr(i_).starts_with(s); }

  void skip_ws() {
    while (peek() == ' ' || peek() == '\t') ++i_;
  }
  // Call only when at_newline() holds; otherwise it would step over an ordinary character.
  void skip_newline() { i_ += peek() == '\r' ? 2 : 1; }
  void skip_comment() {
    if (peek() != '#') return;
    std::size_t nl = t_.find('\n', i_);
    if (nl == std::string_view::npos) {
      i_ = t_.size();
      return;
    }
    // Stops before the line end, and before the "\r" of "\r\n", so that skip_newline() still sees
    // the whole pair.
    i_ = nl > i_ && t_[nl - 1] == '\r' ? nl - 1 : nl;
  }
  // White space, comments and line ends, as allowed inside arrays.
  void skip_blank() {
    for (;;) {
      skip_ws();
      skip_comment();
      if (!at_newline()) return;
      skip_newline();
    }
  }
  // The end of the text counts as a line end here, so the last statement needs none.
  bool finish_line() {
    skip_ws();
    skip_comment();
    if (at_end()) return true;
    if (!at_newline()) return fail("一行里多了内容");
    skip_newline();
    return true;
  }
  bool expect(char c, std::string_view what) {
    if (peek() != c) return fail(what);
    ++i_;
    return true;
  }

  bool statement(Statement& st) {
    // Taken before the indent is skipped: leading blanks, a trailing comment and the line end all
    // belong to the statement's span.
    std::size_t start = i_;
    skip_ws();
    if (at_end() || at_newline() || peek() == '#') {
      skip_comment();
      if (at_newline()) skip_newline();
      if (i_ == start) return fail("无法识别的字符");
      st.kind = Statement::Kind::kTrivia;
    } else if (peek() == '[') {
      // The two brackets must touch, in the opening and in the closing pair; "[ [a]]" is read as a
      // plain header and fails at its key.
      bool array = peek(1) == '[';
      i_ += array ? 2 : 1;
      skip_ws();
      if (!key(st.key)) return false;
      skip_ws();
      if (!expect(']', "表头没有结束") || (array && !expect(']', "表头没有结束"))) return false;
      if (!finish_line()) return false;
      st.kind = array ? Statement::Kind::kArrayTable : Statement::Kind::kTable;
    } else {
      if (!key(st.key)) return false;
      skip_ws();
      if (!expect('=', "键后面缺少等号")) return false;
      skip_ws();
      // The value starts as deep as its key has parts: in a.b.c = [1] the array is at depth 3 and
      // the 1 at depth 4.
      if (!value(st.value, static_cast<int>(st.key.size())) || !finish_line()) return false;
      st.kind = Statement::Kind::kKeyValue;
    }
    st.span = {start, i_};
    return true;
  }

  // Each part of a key is one more table level, so the parts count against
  // the same depth as nested values.
  bool key(std::vector<std::string>& parts, int depth = 0) {
    // The parts gather in parts_ first, so each key takes one allocation of
    // its own size however many parts it has.
    parts_.clear();
    for (;;) {
      if (!simple_key(parts_.emplace_back())) return false;
      if (depth + static_cast<int>(parts_.size()) > kMaxDepth) return fail(kTooDeep);
      skip_ws();
      if (peek() != '.') break;
      ++i_;
      skip_ws();
    }
    // The parts leave parts_ before any value is read, since keys inside an inline table clear and
    // fill it again.
    parts.assign(std::make_move_iterator(parts_.begin()), std::make_move_iterator(parts_.end()));
    return true;
  }

  bool simple_key(std::string& out) {
    if (peek() == '"') return basic_string(&out);
    if (peek() == '\'') return literal_string(&out);
    std::size_t start = i_;
    while (is_bare_char(peek())) ++i_;
    // Digits alone make a bare key, so 3.14 = 1 has the parts "3" and "14".
    if (i_ == start) return fail("键的写法不对");
    out.assign(t_.substr(start, i_ - start));
    return true;
  }

  // Expects the cursor on the backslash. A null out means the escape is checked and skipped but
  // not decoded.
  bool escape(std::string* out) {
    char c = peek(1);
    i_ += 2;
    switch (c) {
      case 'b': if (out) *out += '\b'; return true;
      case 't': if (out) *out += '\t'; return true;
      case 'n': if (out) *out += '\n'; return true;
      case 'f': if (out) *out += '\f'; return true;
      case 'r': if (out) *out += '\r'; return true;
      case '"': if (out) *out += '"'; return true;
      case '\\': if (out) *out += '\\'; return true;
      case 'u':
      case 'U': {
        std::size_t digits = c == 'u' ? 4 : 8;
        std::uint32_t cp = 0;
        for (std::size_t k = 0; k < digits; ++k) {
          char h = peek(k);
          if (!is_hex(h)) return fail("字符串里的转义不对");
          // Setting bit 0x20 folds upper case to lower, so 'F' counts as 15. Eight hex digits just
          // fill 32 bits, so cp cannot overflow before the range check.
          cp = cp * 16 + static_cast<std::uint32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        // Surrogates and numbers above 0x10FFFF are not Unicode scalar values and have no valid
        // UTF-8 form.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail("字符串里的转义不对");
        i_ += digits;
        if (out) append_utf8(*out, static_cast<char32_t>(cp));
        return true;
      }
      default:
        // Steps back so that the error points at the character after the backslash.
        i_ -= 1;
        return fail("字符串里的转义不对");
    }
  }

  // Keys pass a string to receive the decoded text; values pass null, as only their span is kept.
  bool basic_string(std::string* out) {
    ++i_;
    for (;;) {
      // The plain characters up to a quote, an escape or a line end, at once.
      std::size_t run = i_;
      while (i_ < t_.size() && t_[i_] != '"' && t_[i_] != '\\' && t_[i_] != '\n' && t_[i_] != '\r') ++i_;
      if (out) out->append(t_.substr(run, i_ - run));
      if (at_end() || at_newline()) return fail("字符串没有结束");
      char c = peek();
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
        continue;
      }
      if (out) *out += c;  // a carriage return not before a line feed
      ++i_;
    }
  }

  bool literal_string(std::string* out) {
    std::size_t start = ++i_;
    while (peek() != '\'') {
      // Needed for termination too: past the end peek() never equals the quote.
      if (at_end() || at_newline()) return fail("字符串没有结束");
      ++i_;
    }
    if (out) out->assign(t_.substr(start, i_ - start));
    ++i_;
    return true;
  }

  // Multi-line strings end at the first triple quote; up to two more quote
  // characters right after it still belong to the content.
  bool multi_line_string(char quote) {
    std::string_view close = quote == '"' ? "\"\"\"" : "'''";
    i_ += 3;
    for (;;) {
      if (at_end()) return fail("多行字符串没有结束");
      // Skips the escaped character with its backslash, so the quote in \" cannot start the
      // closing three. Literal strings have no escapes, so there a backslash is plain content.
      if (quote == '"' && peek() == '\\') {
        i_ += 2;
        continue;
      }
      if (starts(close)) {
        i_ += 3;
        // In """a""""" the first three quotes after the a close the string and the last two are
        // taken as content, leaving a"".
        for (int extra = 0; extra < 2 && peek() == quote; ++extra) ++i_;
        return true;
      }
      ++i_;
    }
  }

  bool value(Value& v, int depth) {
    if (depth > kMaxDepth) return fail(kTooDeep);
    v.span.begin = i_;
    bool ok;
    char c = peek();
    // Must come before the single-quote cases, which would read the first two quotes as an empty
    // string.
    if (starts("\"\"\"") || starts("'''")) {
      v.kind = Value::Kind::kString;
      ok = multi_line_string(c);
    } else if (c == '"') {
      v.kind = Value::Kind::kString;
      ok = basic_string(nullptr);
    } else if (c == '\'') {
      v.kind = Value::Kind::kString;
      ok = literal_string(nullptr);
    } else if (c == '[') {
      v.kind = Value::Kind::kArray;
      ok = array(depth);
    } else if (c == '{') {
      v.kind = Value::Kind::kInlineTable;
      ok = inline_table(v, depth);
    } else {
      ok = scalar(v);
    }
    // The readers stop right after the value, so the span leaves out blanks and comments that
    // follow it.
    v.span.end = i_;
    return ok;
  }

  bool array(int depth) {
    ++i_;
    for (;;) {
      skip_blank();
      if (peek() == ']') break;
      // Items are read only to check them and to find the closing bracket; they are dropped, and
      // the array keeps just its span. Since ']' is tested first in each round, [1, ] passes,
      // while [,] fails in scalar() for want of a value.
      Value item;
      if (!value(item, depth + 1)) return false;
      skip_blank();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() != ']') return fail("数组没有结束");
      break;
    }
    ++i_;
    return true;
  }

  bool inline_table(Value& v, int depth) {
    ++i_;
    skip_blank();
    while (peek() != '}') {
      InlineEntry entry;
      entry.span.begin = i_;
      if (!key(entry.key, depth)) return false;
      skip_ws();
      if (!expect('=', "键后面缺少等号")) return false;
      skip_ws();
      // Dotted keys add their parts to the depth: in a table at depth 1, the value of x.y is at
      // depth 3.
      if (!value(entry.value, depth + static_cast<int>(entry.key.size()))) return false;
      // The entry's span runs from its key to the end of its value, without the comma.
      entry.span.end = i_;
      // Inline tables mostly hold a few entries: room for them at once.
      if (v.entries.empty()) v.entries.reserve(4);
      v.entries.push_back(std::move(entry));
      skip_blank();
      if (peek() == ',') {
        ++i_;
        skip_blank();
      } else if (peek() != '}') {
        return fail("内联表没有结束");
      }
    }
    ++i_;
    return true;
  }

  // Looks at the length and the first five characters only, so 1979-05-27T07:32:00 matches as well
  // as the date alone.
  static bool is_date(std::string_view s) {
    return s.size() >= 10 && is_digit(s[0]) && is_digit(s[1]) && is_digit(s[2]) && is_digit(s[3]) && s[4] == '-';
  }

  bool scalar(Value& v) {
    std::size_t start = i_;
    auto scan_token = [&] {
      while (!at_end()) {
        char c = peek();
        if (c == ' ' || c == '\t' || c == ',' || c == ']' || c == '}' || c == '#' || c == '\r' || c == '\n') break;
        ++i_;
      }
    };
    scan_token();
    std::string_view tok = t_.substr(start, i_ - start);
    // A date and a time may be joined by one space.
    if (tok.size() == 10 && is_date(tok) && peek() == ' ' && is_digit(peek(1)) && is_digit(peek(2)) && peek(3) == ':') {
      ++i_;
      scan_token();
      tok = t_.substr(start, i_ - start);
    }
    if (tok.empty()) return fail("缺少值");
    if (tok == "true" || tok == "false") {
      v.kind = Value::Kind::kBoolean;
      return true;
    }
    if (is_date(tok) || (tok.size() >= 3 && is_digit(tok[0]) && is_digit(tok[1]) && tok[2] == ':')) {
      v.kind = Value::Kind::kDateTime;
      return true;
    }
    // From here the kind follows from the token's look: -inf and 1e5 are floats, but 0x1e5 is an
    // integer, because its prefix outweighs the e.
    std::string_view s = tok;
    if (s[0] == '+' || s[0] == '-') s.remove_prefix(1);
    bool radix = s.starts_with("0x") || s.starts_with("0o") || s.starts_with("0b");
    bool special = s == "inf" || s == "nan";
    bool fraction = s.find_first_of(".eE") != std::string_view::npos;
    v.kind = !radix && (special || fraction) ? Value::Kind::kFloat : Value::Kind::kInteger;
    return true;
  }
};

}  // namespace

// Appends to out, which keeps the statements before the error when the scan fails. Spans count
// from the start of text, so a caller that scans a piece of a document has to shift them.
bool scan(std::string_view text, std::vector<Statement>& out, SyntaxError& error) {
  return Scanner(text, error).run(out);
}

bool is_bare_key(std::string_view key) {
  // An empty key can only be written quoted.
  if (key.empty()) return false;
  for (char c : key)
    if (!is_bare_char(c)) return false;
  return true;
}

}  // namespace zevo::toml::detail
