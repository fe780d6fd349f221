#include "toml/tree.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace zevo::toml::detail {
namespace {

Node table(Node::Origin origin) {
  Node n;
  n.origin = origin;
  return n;
}

class Builder {
 public:
  Builder(const std::vector<Statement>& stmts, Tree& tree, SyntaxError& error)
      : stmts_(stmts), tree_(tree), err_(error) {}

  bool run() {
    tree_.root = tree_.make(table(Node::Origin::kRoot));
    tree_.root->section = 0;
    tree_.stmt_node.assign(stmts_.size(), nullptr);
    tree_.sections.push_back({-1, tree_.root, 0, static_cast<int>(stmts_.size()), -1});
    current_ = tree_.root;
    for (std::size_t i = 0; i < stmts_.size(); ++i) {
      const Statement& st = stmts_[i];
      bool ok = true;
      switch (st.kind) {
        case Statement::Kind::kTrivia: break;
        case Statement::Kind::kKeyValue: ok = key_value(static_cast<int>(i)); break;
        case Statement::Kind::kTable:
        case Statement::Kind::kArrayTable: ok = header(static_cast<int>(i)); break;
      }
      if (!ok) return false;
    }
    return true;
  }

 private:
  const std::vector<Statement>& stmts_;
  Tree& tree_;
  SyntaxError& err_;
  Node* current_ = nullptr;

  bool fail(int stmt, std::string_view what) {
    err_ = {stmts_[static_cast<std::size_t>(stmt)].span.begin, what};
    return false;
  }
  int section_index() const { return static_cast<int>(tree_.sections.size()) - 1; }

  bool key_value(int i) {
    const Statement& st = stmts_[static_cast<std::size_t>(i)];
    tree_.sections.back().last_kv = i;
    Node* t = current_;
    for (std::size_t k = 0; k + 1 < st.key.size(); ++k) {
      Node* c = tree_.find(t, st.key[k]);
      if (!c) {
        Node n = table(Node::Origin::kDotted);
        n.section = section_index();
        c = tree_.add(t, st.key[k], std::move(n));
      } else if (!c->is_table() || c->origin == Node::Origin::kInline) {
        return fail(i, "键重复定义");
      } else if (c->origin == Node::Origin::kImplicit) {
        c->section = section_index();  // these dotted keys define it too
      }
      t = c;
    }
    if (tree_.find(t, st.key.back())) return fail(i, "键重复定义");
    Node* n = value_node(t, st.key.back(), st.value, nullptr, {});
    n->section = section_index();
    n->stmt = i;
    tree_.stmt_node[static_cast<std::size_t>(i)] = n;
    return true;
  }

  Node* value_node(Node* parent, std::string_view name, const Value& v, const Value* owner,
                   std::span<const std::string> rel) {
    Node n;
    n.value = &v;
    n.owner = owner;
    n.rel = rel;
    if (v.kind != Value::Kind::kInlineTable) {
      n.kind = Node::Kind::kValue;
      return tree_.add(parent, name, std::move(n));
    }
    n.origin = Node::Origin::kInline;
    Node* self = tree_.add(parent, name, std::move(n));
    for (const InlineEntry& e : v.entries) {
      Node* t = self;
      for (std::size_t k = 0; k + 1 < e.key.size(); ++k) {
        Node* c = tree_.find(t, e.key[k]);
        if (!c) {
          Node d = table(Node::Origin::kInline);
          d.owner = &v;
          d.rel = std::span(e.key).first(k + 1);
          c = tree_.add(t, e.key[k], std::move(d));
        }
        t = c;
      }
      if (!t->is_table() || tree_.find(t, e.key.back())) continue;  // refused by validation before us
      value_node(t, e.key.back(), e.value, &v, e.key);
    }
    return self;
  }

  bool header(int i) {
    const Statement& st = stmts_[static_cast<std::size_t>(i)];
    tree_.sections.back().end = i;
    Node* t = tree_.root;
    for (std::size_t k = 0; k + 1 < st.key.size(); ++k) {
      Node* c = tree_.find(t, st.key[k]);
      if (!c) c = tree_.add(t, st.key[k], table(Node::Origin::kImplicit));
      if (c->kind == Node::Kind::kArrayOfTables) c = c->last_child;
      if (!c->is_table() || c->origin == Node::Origin::kInline) return fail(i, "表重复定义");
      t = c;
    }
    const std::string& last = st.key.back();
    Node* c = tree_.find(t, last);
    Node* target = nullptr;
    if (st.kind == Statement::Kind::kArrayTable) {
      if (!c) {
        Node a;
        a.kind = Node::Kind::kArrayOfTables;
        c = tree_.add(t, last, std::move(a));
      }
      if (c->kind != Node::Kind::kArrayOfTables) return fail(i, "表重复定义");
      target = tree_.add_element(c, table(Node::Origin::kHeader));
    } else if (!c) {
      target = tree_.add(t, last, table(Node::Origin::kHeader));
    } else if (c->is_table() && c->origin == Node::Origin::kImplicit) {
      c->origin = Node::Origin::kHeader;
      target = c;
    } else {
      return fail(i, "表重复定义");
    }
    target->stmt = i;
    tree_.sections.push_back({i, target, i + 1, static_cast<int>(stmts_.size()), -1});
    target->section = section_index();
    current_ = target;
    return true;
  }
};

}  // namespace

Path Node::path() const {
  Path out;
  for (const Node* n = this; n->parent; n = n->parent)
    if (!n->element) out.emplace_back(n->name);
  std::reverse(out.begin(), out.end());
  return out;
}

bool Node::within(const Node* a) const {
  for (const Node* n = this; n; n = n->parent)
    if (n == a) return true;
  return false;
}

namespace {

std::uint64_t key_hash(const Node* parent, std::string_view name) {
  // Parents sit a Node's size apart, so their low bits are mixed into the high ones.
  std::uint64_t h = std::hash<std::string_view>()(name) ^ reinterpret_cast<std::uintptr_t>(parent);
  h *= 0x9E3779B97F4A7C15u;
  return h ^ (h >> 32);
}

}  // namespace

std::size_t Tree::probe(std::uint64_t hash, const Node* parent, std::string_view name) const {
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.node || (s.hash == hash && s.node->parent == parent && s.node->name == name)) return i;
  }
}

void Tree::grow(std::size_t capacity) {
  if (capacity * 2 <= slots_.size()) return;
  std::size_t size = 16;
  while (size < capacity * 2) size *= 2;
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
  for (const Slot& s : old)
    if (s.node) slots_[probe(s.hash, s.node->parent, s.node->name)] = s;
}

void Tree::clear() {
  root = nullptr;
  sections.clear();
  stmt_node.clear();
  for (auto& b : blocks_) b.clear();
  block_ = 0;
  std::fill(slots_.begin(), slots_.end(), Slot{});
  used_ = 0;
}

Node* Tree::make(Node node) {
  if (block_ < blocks_.size() && blocks_[block_].size() == kBlock) ++block_;
  if (block_ == blocks_.size()) blocks_.emplace_back().reserve(kBlock);
  return &blocks_[block_].emplace_back(std::move(node));
}

Node* Tree::find(const Node* parent, std::string_view name) const {
  if (parent->child_count <= kListed) {
    for (Node* c = parent->first_child; c; c = c->next_sibling)
      if (c->name == name) return c;
    return nullptr;
  }
  return slots_[probe(key_hash(parent, name), parent, name)].node;
}

void Tree::index(Node* n) {
  grow(used_ + 1);
  std::uint64_t hash = key_hash(n->parent, n->name);
  slots_[probe(hash, n->parent, n->name)] = {hash, n};
  ++used_;
}

Node* Tree::link(Node* parent, Node node) {
  node.parent = parent;
  Node* n = make(std::move(node));
  (parent->last_child ? parent->last_child->next_sibling : parent->first_child) = n;
  parent->last_child = n;
  return n;
}

Node* Tree::add_element(Node* array, Node node) {
  node.element = true;
  return link(array, std::move(node));
}

Node* Tree::add(Node* parent, std::string_view name, Node node) {
  node.name = name;
  Node* n = link(parent, std::move(node));
  if (++parent->child_count == kListed + 1) {
    for (Node* c = parent->first_child; c; c = c->next_sibling) index(c);
  } else if (parent->child_count > kListed) {
    index(n);
  }
  return n;
}

bool build_tree(const std::vector<Statement>& stmts, Tree& tree, SyntaxError& error) {
  return Builder(stmts, tree, error).run();
}

}  // namespace zevo::toml::detail
