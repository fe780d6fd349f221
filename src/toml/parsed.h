// What Document keeps of its text: the statements and the tables they define.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toml/document.h"
#include "toml/syntax.h"
#include "toml/tree.h"

namespace zevo::toml {

struct Document::Parsed {
  std::vector<detail::Statement> stmts;
  detail::Tree tree;  // of stmts, when tree_built
  bool tree_built = false;
  std::string newline = "\n";  // the line end the file already uses

  Parsed() = default;
  // A copy holds the statements only: the tables point into the original.
  Parsed(const Parsed& other) : stmts(other.stmts), newline(other.newline) {}
  Parsed& operator=(const Parsed&) = delete;

  // The node at path, walking through standard and inline tables.
  const detail::Node* find(const KeyPath& path) const;
};

namespace detail {
// The statements of text, tables not built yet; the error is worded like a parse error.
Result<std::shared_ptr<Document::Parsed>> scan_text(std::string_view text);
// The statements and the tables of text; the error as scan_text words it.
Result<std::shared_ptr<Document::Parsed>> analyse(std::string_view text);
// Builds p.tree from p.stmts; the error as analyse words it.
Status build_tables(std::string_view text, Document::Parsed& p);
// "\r\n" when the first line of text ends so, else "\n".
std::string newline_of(std::string_view text);
// "第 {} 行第 {} 列：{}" for a byte offset of text.
std::string position_message(std::string_view text, std::size_t offset, std::string_view what);
}  // namespace detail

}  // namespace zevo::toml
