// A format-keeping TOML document. Writing it back without edits gives the
// same bytes; each edit changes only the text of the item it touches, so
// comments, blank lines, key order, quoting and number forms elsewhere stay.
// New text is always produced here with proper quoting and escaping: a key
// or value from outside can never add a key or a table of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"

namespace zevo::toml {

using KeyPath = std::vector<std::string>;

// A value the document can write.
using Scalar = std::variant<std::string, std::int64_t, double, bool>;
// The entries of a table written by replace_table, in order.
using Entries = std::vector<std::pair<std::string, Scalar>>;

enum class ItemKind { kString, kInteger, kFloat, kBoolean, kDateTime, kArray, kInlineTable, kTable, kArrayOfTables };

class Document {
 public:
  // An empty document.
  Document();
  // Parses text; the error names line and column with a fixed description
  // and never quotes the text (it may hold a key).
  static Result<Document> parse(std::string text);

  // The document as text: the input bytes where nothing was edited.
  const std::string& text() const& { return text_; }
  std::string text() && { return std::move(text_); }

  // What is at path, walking through standard and inline tables alike.
  std::optional<ItemKind> kind_at(const KeyPath& path) const;
  // True for a standard or an inline table.
  bool is_table(const KeyPath& path) const;
  // The keys of the table at path, in the order they were defined.
  std::vector<std::string> keys(const KeyPath& path) const;
  // Typed reads; nothing when the item is missing or of another kind.
  std::optional<std::string> string_at(const KeyPath& path) const;
  std::optional<std::int64_t> integer_at(const KeyPath& path) const;
  std::optional<double> float_at(const KeyPath& path) const;
  std::optional<bool> bool_at(const KeyPath& path) const;
  // A value's text as written (strings with their quotes), trimmed.
  std::optional<std::string> value_text(const KeyPath& path) const;

  // Puts value at path. An existing value keeps its place and its comment;
  // a new key goes after its table's last key-value line; missing tables are
  // created. Fails when a part of the path is neither a table nor an inline table.
  Status set(const KeyPath& path, const Scalar& value);
  // Replaces whatever is at path with a standard table holding entries.
  Status replace_table(const KeyPath& path, const Entries& entries);
  // Removes the key or table at path; true when something was removed.
  Result<bool> remove(const KeyPath& path);

  struct Parsed;
  struct Splice {
    std::size_t begin;
    std::size_t end;
    std::string with;
  };

 private:
  std::string text_;
  // Shared between copies until one of them is edited. Its tables are
  // rebuilt only when a read or the next edit needs them.
  std::shared_ptr<Parsed> parsed_;

  Status reparse(std::string text);
  // The statements and tables of the current text.
  const Parsed& parsed() const;
  // Replaces byte ranges of the text (ranges that do not overlap) and
  // rescans only the statements around them. Tables the splices change are
  // rebuilt when next needed.
  Status splice(std::vector<Splice> splices);
};

// The TOML text of a key path, each part quoted when it has to be.
std::string render_key(const KeyPath& path);
// The TOML text of a scalar.
std::string render_scalar(const Scalar& value);
// Checks text with a full TOML parser; the error as Document::parse words it.
Status validate(std::string_view text);

}  // namespace zevo::toml
