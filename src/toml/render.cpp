/*
 * Turns key paths and scalar values into TOML source text. Strings and keys that are not bare go
 * through one quoting routine, so either comes out as a basic string on a single line.
 */
#include <cmath>

#include "toml/document.h"
#include "toml/syntax.h"

namespace zevo::toml {
namespace {

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    // Unsigned, so bytes of UTF-8 sequences, negative where char is signed, do not pass for
    // control characters below.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string render_float(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string s = fmt::format("{}", d);
  // A float must not read back as an integer: 3.0 formats as "3" and becomes "3.0", while "1e+20"
  // stays.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string render_key(const KeyPath& path) {
  std::string out;
  for (const auto& part : path) {
    if (!out.empty()) out += '.';
    // {"a", "b.c"} gives a."b.c"; an empty part gives "".
    out += detail::is_bare_key(part) ? part : quote(part);
  }
  return out;
}

std::string render_scalar(const Scalar& value) {
  struct Visitor {
    std::string operator()(const std::string& s) const { return quote(s); }
    std::string operator()(std::int64_t i) const { return fmt::format("{}", i); }
    std::string operator()(double d) const { return render_float(d); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace zevo::toml
