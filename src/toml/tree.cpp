#include "toml/tree.h"

namespace zevo::toml::detail {
namespace {

std::unique_ptr<Node> table(Node::Origin origin, Path path) {
  auto n = std::make_unique<Node>();
  n->origin = origin;
  n->path = std::move(path);
  return n;
}

Path join(const Path& a, const std::string& b) {
  Path p = a;
  p.push_back(b);
  return p;
}

class Builder {
 public:
  Builder(const std::vector<Statement>& stmts, Tree& tree, SyntaxError& error)
      : stmts_(stmts), tree_(tree), err_(error) {}

  bool run() {
    tree_.root = table(Node::Origin::kRoot, {});
    tree_.stmt_path.assign(stmts_.size(), {});
    tree_.sections.push_back({-1, {}, tree_.root.get(), 0, static_cast<int>(stmts_.size()), -1});
    tree_.root->section = 0;
    current_ = tree_.root.get();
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
    tree_.stmt_path[static_cast<std::size_t>(i)] = current_->path;
    auto& abs = tree_.stmt_path[static_cast<std::size_t>(i)];
    abs.insert(abs.end(), st.key.begin(), st.key.end());
    Node* t = current_;
    for (std::size_t k = 0; k + 1 < st.key.size(); ++k) {
      Node* c = t->find(st.key[k]);
      if (!c) {
        auto n = table(Node::Origin::kDotted, join(t->path, st.key[k]));
        n->section = section_index();
        c = t->add(st.key[k], std::move(n));
      } else if (!c->is_table() || c->origin == Node::Origin::kInline) {
        return fail(i, "键重复定义");
      }
      t = c;
    }
    if (t->find(st.key.back())) return fail(i, "键重复定义");
    auto n = value_node(st.value, join(t->path, st.key.back()), nullptr, {});
    n->section = section_index();
    n->stmt = i;
    t->add(st.key.back(), std::move(n));
    return true;
  }

  std::unique_ptr<Node> value_node(const Value& v, Path path, const Value* owner, Path rel) {
    auto n = std::make_unique<Node>();
    n->path = std::move(path);
    n->value = &v;
    n->owner = owner;
    n->rel = std::move(rel);
    if (v.kind != Value::Kind::kInlineTable) {
      n->kind = Node::Kind::kValue;
      return n;
    }
    n->kind = Node::Kind::kTable;
    n->origin = Node::Origin::kInline;
    for (const InlineEntry& e : v.entries) {
      Node* t = n.get();
      Path rel_here;
      for (std::size_t k = 0; k + 1 < e.key.size(); ++k) {
        rel_here.push_back(e.key[k]);
        Node* c = t->find(e.key[k]);
        if (!c) {
          auto d = table(Node::Origin::kInline, join(t->path, e.key[k]));
          d->owner = &v;
          d->rel = rel_here;
          c = t->add(e.key[k], std::move(d));
        }
        t = c;
      }
      if (!t->is_table() || t->find(e.key.back())) continue;  // refused by validation before us
      t->add(e.key.back(), value_node(e.value, join(t->path, e.key.back()), &v, e.key));
    }
    return n;
  }

  bool header(int i) {
    const Statement& st = stmts_[static_cast<std::size_t>(i)];
    tree_.sections.back().end = i;
    tree_.stmt_path[static_cast<std::size_t>(i)] = st.key;
    Node* t = tree_.root.get();
    for (std::size_t k = 0; k + 1 < st.key.size(); ++k) {
      Node* c = t->find(st.key[k]);
      if (!c) c = t->add(st.key[k], table(Node::Origin::kImplicit, join(t->path, st.key[k])));
      if (c->kind == Node::Kind::kArrayOfTables) c = c->elements.back().get();
      if (!c->is_table() || c->origin == Node::Origin::kInline) return fail(i, "表重复定义");
      t = c;
    }
    const std::string& last = st.key.back();
    Node* c = t->find(last);
    Node* target = nullptr;
    if (st.kind == Statement::Kind::kArrayTable) {
      if (!c) {
        auto a = std::make_unique<Node>();
        a->kind = Node::Kind::kArrayOfTables;
        a->path = join(t->path, last);
        c = t->add(last, std::move(a));
      }
      if (c->kind != Node::Kind::kArrayOfTables || c->value) return fail(i, "表重复定义");
      c->elements.push_back(table(Node::Origin::kHeader, c->path));
      target = c->elements.back().get();
    } else if (!c) {
      target = t->add(last, table(Node::Origin::kHeader, join(t->path, last)));
    } else if (c->is_table() && c->origin == Node::Origin::kImplicit) {
      c->origin = Node::Origin::kHeader;
      target = c;
    } else {
      return fail(i, "表重复定义");
    }
    target->stmt = i;
    tree_.sections.push_back({i, st.key, target, i + 1, static_cast<int>(stmts_.size()), -1});
    target->section = section_index();
    current_ = target;
    return true;
  }
};

}  // namespace

Node* Node::find(const std::string& name) const {
  auto it = index.find(name);
  return it == index.end() ? nullptr : children[it->second].second.get();
}

Node* Node::add(const std::string& name, std::unique_ptr<Node> child) {
  index.emplace(name, children.size());
  children.emplace_back(name, std::move(child));
  return children.back().second.get();
}

bool build_tree(const std::vector<Statement>& stmts, Tree& tree, SyntaxError& error) {
  return Builder(stmts, tree, error).run();
}

}  // namespace zevo::toml::detail
