// The text of a TOML document cut into statements (lines of key-values,
// table headers, comments and blank lines) with the exact byte spans of keys
// and values, so edits can replace just the bytes they change.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zevo::toml::detail {

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct InlineEntry;

struct Value {
  enum class Kind { kString, kInteger, kFloat, kBoolean, kDateTime, kArray, kInlineTable };
  Kind kind = Kind::kString;
  Span span;
  std::vector<InlineEntry> entries;  // inline tables only, in written order
};

struct InlineEntry {
  std::vector<std::string> key;  // decoded parts of a possibly dotted key
  Span span;                     // from the key's first byte to the value's last
  Value value;
};

struct Statement {
  enum class Kind { kTrivia, kKeyValue, kTable, kArrayTable };
  Kind kind = Kind::kTrivia;
  Span span;                     // the whole statement, its line end included
  std::vector<std::string> key;  // header path or key-value key
  Value value;                   // key-values only
};

struct SyntaxError {
  std::size_t offset = 0;
  std::string_view what;  // a fixed description, never text of the file
};

// The description of a key or value nested more than a few hundred levels.
inline constexpr std::string_view kTooDeep = "嵌套太深";

// Cuts text into statements; on malformed text fills error and returns false.
bool scan(std::string_view text, std::vector<Statement>& out, SyntaxError& error);

// True for keys that can be written without quotes.
bool is_bare_key(std::string_view key);

}  // namespace zevo::toml::detail
