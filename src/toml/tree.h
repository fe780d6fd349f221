// The tables and values that the statements of a TOML document define,
// each tied back to the statement or inline table that holds its text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "toml/syntax.h"

namespace zevo::toml::detail {

using Path = std::vector<std::string>;

struct Node {
  enum class Kind { kTable, kArrayOfTables, kValue };
  // Where a table comes from: the root, a [header], the parent path of a
  // header (no line of its own), dotted keys of a section, or an inline table
  // (value set) or dotted keys inside one (value null).
  enum class Origin { kRoot, kHeader, kImplicit, kDotted, kInline };

  Kind kind = Kind::kTable;
  Origin origin = Origin::kRoot;
  Path path;                     // absolute key path
  int section = -1;              // header tables: their section; dotted tables and values: the section holding them
  int stmt = -1;                 // values: the key-value statement that holds them (or their inline table)
  const Value* value = nullptr;  // values and inline tables: their text
  const Value* owner = nullptr;  // nodes inside an inline table: that table
  Path rel;                      // nodes inside an inline table: key relative to owner
  std::vector<std::unique_ptr<Node>> elements;  // arrays of tables

  std::vector<std::pair<std::string, std::unique_ptr<Node>>> children;
  std::unordered_map<std::string, std::size_t> index;

  Node* find(const std::string& name) const;
  Node* add(const std::string& name, std::unique_ptr<Node> child);
  bool is_table() const { return kind == Kind::kTable; }
};

// A [header] or [[header]] with the statements up to the next header; the
// root section (header -1) holds what comes before the first header.
struct Section {
  int header = -1;
  Path path;
  Node* table = nullptr;
  int begin = 0;    // first body statement
  int end = 0;      // one past the last body statement
  int last_kv = -1; // last key-value statement of the body
};

struct Tree {
  std::unique_ptr<Node> root;
  std::vector<Section> sections;
  std::vector<Path> stmt_path;  // absolute path of every key-value and header statement
};

// Builds the tables of the statements; on a redefinition fills error.
bool build_tree(const std::vector<Statement>& stmts, Tree& tree, SyntaxError& error);

}  // namespace zevo::toml::detail
