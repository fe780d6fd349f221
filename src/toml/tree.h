// The tables and values that the statements of a TOML document define,
// each tied back to the statement or inline table that holds its text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toml/syntax.h"

namespace zevo::toml::detail {

using Path = std::vector<std::string>;

struct Node {
  enum class Kind : std::uint8_t { kTable, kArrayOfTables, kValue };
  // Where a table comes from: the root, a [header], the parent path of a
  // header (no line of its own), dotted keys of a section, or an inline table
  // (value set) or dotted keys inside one (value null).
  enum class Origin : std::uint8_t { kRoot, kHeader, kImplicit, kDotted, kInline };

  Kind kind = Kind::kTable;
  Origin origin = Origin::kRoot;
  bool element = false;          // one table of an array of tables (no name of its own)
  std::uint32_t child_count = 0;
  // Header tables: their section; dotted tables and values: the section
  // holding them; implicit tables that dotted keys reach: that section.
  int section = -1;
  int stmt = -1;                 // values: the key-value statement that holds them (or their inline table)
  const Node* parent = nullptr;
  std::string_view name;         // key in the parent; names live in the statements
  const Value* value = nullptr;  // values and inline tables: their text
  const Value* owner = nullptr;  // nodes inside an inline table: that table
  std::span<const std::string> rel;  // nodes inside an inline table: key relative to owner (in its entry)
  // The children in order of definition (an array of tables: its tables),
  // each linked to the next.
  Node* first_child = nullptr;
  Node* last_child = nullptr;
  Node* next_sibling = nullptr;

  bool is_table() const { return kind == Kind::kTable; }
  // The absolute key path.
  Path path() const;
  // True when this node is a or lies inside a.
  bool within(const Node* a) const;
};

// A [header] or [[header]] with the statements up to the next header; the
// root section (header -1) holds what comes before the first header.
struct Section {
  int header = -1;
  Node* table = nullptr;
  int begin = 0;     // first body statement
  int end = 0;       // one past the last body statement
  int last_kv = -1;  // last key-value statement of the body
};

struct Tree {
  Node* root = nullptr;
  std::vector<Section> sections;
  std::vector<const Node*> stmt_node;  // key-value statements: the value they define

  // Empties the tree but keeps its memory for the next build: rebuilding
  // a large file's tables then touches no fresh pages.
  void clear();
  // The root.
  Node* make(Node node);
  Node* find(const Node* parent, std::string_view name) const;
  Node* add(Node* parent, std::string_view name, Node node);
  // One more table of an array of tables.
  Node* add_element(Node* array, Node node);

 private:
  // Owns every node in blocks that never grow, so pointers stay valid.
  static constexpr std::size_t kBlock = 256;
  std::vector<std::vector<Node>> blocks_;
  std::size_t block_ = 0;  // the block being filled
  // The children of tables with many of them by name, in one open-addressed
  // table: a large file has tens of thousands of keys and this index is
  // rebuilt on every edit, so it avoids a node allocation per key. A table
  // of a few children is searched through its list, which is in the cache
  // where a slot of a large index is not.
  static constexpr std::size_t kListed = 8;
  struct Slot {
    std::uint64_t hash = 0;
    Node* node = nullptr;
  };
  std::vector<Slot> slots_;  // size a power of two, at most half full
  std::size_t used_ = 0;
  std::size_t probe(std::uint64_t hash, const Node* parent, std::string_view name) const;
  void grow(std::size_t capacity);
  void index(Node* n);
  // A new last child of parent.
  Node* link(Node* parent, Node node);
};

// Builds the tables of the statements; on a redefinition fills error.
bool build_tree(const std::vector<Statement>& stmts, Tree& tree, SyntaxError& error);

}  // namespace zevo::toml::detail
