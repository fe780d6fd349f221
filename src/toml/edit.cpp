// The edits of Document: each one is worked out as a few byte splices on
// the current text and applied with Document::splice.
#include <algorithm>

#include "core/text.h"
#include "toml/document.h"
#include "toml/parsed.h"

namespace zevo::toml {
namespace {
using detail::Node;
using detail::Path;
using detail::Statement;

constexpr std::string_view kNotATable = "配置里的 {} 不是一张表，没法改";

using Splice = Document::Splice;

bool starts_with(const Path& path, std::span<const std::string> prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

bool all_space(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// Reads the current text and parse to work out splices.
class Planner {
 public:
  Planner(const std::string& text, const Document::Parsed& p) : text_(text), p_(p), nl_(p.newline) {}

  std::size_t begin(int i) const { return stmt(i).span.begin; }
  std::size_t end(int i) const { return stmt(i).span.end; }
  const Statement& stmt(int i) const { return p_.stmts[static_cast<std::size_t>(i)]; }
  int count() const { return static_cast<int>(p_.stmts.size()); }
  std::string_view raw(std::size_t b, std::size_t e) const { return std::string_view(text_).substr(b, e - b); }

  bool is_blank(int i) const { return stmt(i).kind == Statement::Kind::kTrivia && all_space(raw(begin(i), end(i))); }
  bool is_comment(int i) const {
    if (stmt(i).kind != Statement::Kind::kTrivia) return false;
    std::string_view s = raw(begin(i), end(i));
    std::size_t k = s.find_first_not_of(" \t");
    return k != std::string_view::npos && s[k] == '#';
  }
  std::string indent_of(int i) const {
    std::string_view s = raw(begin(i), end(i));
    return std::string(s.substr(0, s.find_first_not_of(" \t")));
  }

  // A new line of text at pos, finishing an unterminated last line first.
  std::string line_at(std::size_t pos, std::string line) const {
    if (pos > 0 && pos == text_.size() && text_.back() != '\n') return nl_ + line + nl_;
    return line + nl_;
  }

  // Where the line that ends right before pos is blank (or there is none).
  bool blank_before(std::size_t pos) const {
    if (pos == 0) return true;
    if (text_[pos - 1] != '\n') return false;
    std::size_t stop = pos - 1;
    std::size_t start = stop == 0 ? 0 : text_.rfind('\n', stop - 1);
    start = (start == std::string::npos || stop == 0) ? 0 : start + 1;
    return all_space(raw(start, stop));
  }
  bool blank_at(std::size_t pos) const {
    std::size_t stop = text_.find('\n', pos);
    return all_space(raw(pos, stop == std::string::npos ? text_.size() : stop));
  }

  std::string entry_line(const std::string& indent, const Path& key, const std::string& value) const {
    return indent + render_key(key) + " = " + value;
  }

  // "[path]" and its entry lines, set apart from its neighbours by blank
  // lines; in place of an old header it takes just that header's place.
  Splice section_at(std::size_t pos, const Path& path, const std::vector<std::string>& lines, bool in_place = false) const {
    std::string body = "[" + render_key(path) + "]" + nl_;
    for (const auto& l : lines) body += l + nl_;
    std::string lead;
    if (pos > 0 && text_[pos - 1] != '\n') lead = nl_ + nl_;
    else if (!in_place && !blank_before(pos)) lead = nl_;
    std::string trail = pos < text_.size() && !blank_at(pos) ? nl_ : "";
    return {pos, pos, lead + body + trail};
  }

  // A new section under table t: after the last section inside t or its
  // nearest ancestor that has one, so related tables stay together; else at the end.
  std::size_t section_place(const Node* t) const {
    for (; t && t != p_.tree.root; t = t->parent)
      for (auto s = p_.tree.sections.rbegin(); s != p_.tree.sections.rend(); ++s)
        if (s->header >= 0 && s->table->within(t)) return section_end(*s);
    return text_.size();
  }

  // A key-value statement that defines something inside n.
  bool defines_within(int i, const Node* n) const {
    const Node* defined = p_.tree.stmt_node[static_cast<std::size_t>(i)];
    return defined && defined->within(n);
  }

  std::size_t section_end(const detail::Section& s) const { return end(s.last_kv >= 0 ? s.last_kv : s.header); }

  // Puts `rest = value` into table t, rest being the missing tables and the key.
  Splice insert(const Node& t, const Path& rest, const std::string& value) const {
    if (t.origin == Node::Origin::kInline) {
      const detail::Value& owner = t.value ? *t.value : *t.owner;
      Path key = t.value ? rest : Path(t.rel.begin(), t.rel.end());
      if (!t.value) key.insert(key.end(), rest.begin(), rest.end());
      std::string entry = render_key(key) + " = " + value;
      if (owner.entries.empty()) return {owner.span.begin, owner.span.end, "{ " + entry + " }"};
      std::size_t after = owner.entries.back().span.end;
      return {after, after, ", " + entry};
    }
    // A table that dotted keys define takes its new key as one more of them:
    // a header of its own would define it a second time.
    const bool dotted = t.origin == Node::Origin::kDotted || (t.origin == Node::Origin::kImplicit && t.section >= 0);
    if (rest.size() > 1 || (t.origin == Node::Origin::kImplicit && !dotted)) {
      Path path = t.path();
      path.insert(path.end(), rest.begin(), rest.end() - 1);
      return section_at(section_place(&t), path, {entry_line("", {rest.back()}, value)});
    }
    const detail::Section& s = p_.tree.sections[static_cast<std::size_t>(t.section)];
    if (dotted) {
      int last = -1;
      for (int i = s.begin; i < s.end; ++i)
        if (defines_within(i, &t)) last = i;
      Path key;
      for (const Node* n = &t; n != s.table; n = n->parent) key.emplace(key.begin(), n->name);
      key.push_back(rest.back());
      return {end(last), end(last), line_at(end(last), entry_line(indent_of(last), key, value))};
    }
    if (s.last_kv >= 0) {
      std::size_t pos = end(s.last_kv);
      return {pos, pos, line_at(pos, entry_line(indent_of(s.last_kv), rest, value))};
    }
    if (s.header >= 0) {
      std::size_t pos = end(s.header);
      return {pos, pos, line_at(pos, entry_line("", rest, value))};
    }
    return first_root_key(entry_line("", rest, value));
  }

  // The root has no key yet: before the first header and the comments right
  // above it, or at the end when there is no header.
  Splice first_root_key(const std::string& line) const {
    if (p_.tree.sections.size() < 2) return {text_.size(), text_.size(), line_at(text_.size(), line)};
    int at = p_.tree.sections[1].header;
    while (at > 0 && is_comment(at - 1)) --at;
    std::size_t pos = begin(at);
    return {pos, pos, line + nl_ + (blank_at(pos) ? "" : nl_)};
  }

  // The statements that hold node n (outside inline tables), as index ranges.
  std::vector<std::pair<int, int>> statement_ranges(const Node& n) const {
    std::vector<std::pair<int, int>> ranges;
    for (const auto& s : p_.tree.sections) {
      if (s.header < 0 || !s.table->within(&n)) continue;
      int last = s.last_kv >= 0 ? s.last_kv : s.header;
      ranges.emplace_back(s.header, last + 1);
    }
    // Dotted keys inside n sit in the sections of n or of the tables above it.
    for (const auto& s : p_.tree.sections) {
      if (!n.within(s.table)) continue;
      for (int i = s.begin; i < s.end; ++i)
        if (defines_within(i, &n)) ranges.emplace_back(i, i + 1);
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int, int>> merged;
    for (auto r : ranges) {
      if (!merged.empty() && r.first <= merged.back().second) {
        merged.back().second = std::max(merged.back().second, r.second);
        continue;
      }
      merged.push_back(r);
    }
    // A removed block between two blank lines takes one of them along.
    for (auto& r : merged)
      if ((r.first == 0 || is_blank(r.first - 1)) && r.second < count() && is_blank(r.second)) ++r.second;
    return merged;
  }

  // Splices that take n away; anchor gets where a header stood, if one did.
  std::vector<Splice> removal(const Node& n, std::optional<std::size_t>& anchor) const {
    if (n.owner) {
      const detail::Value& owner = *n.owner;
      std::string inner;
      for (const auto& e : owner.entries) {
        if (starts_with(e.key, n.rel)) continue;
        if (!inner.empty()) inner += ", ";
        inner += raw(e.span.begin, e.span.end);
      }
      return {{owner.span.begin, owner.span.end, inner.empty() ? "{}" : "{ " + inner + " }"}};
    }
    std::vector<Splice> out;
    std::size_t removed = 0;
    for (auto [a, b] : statement_ranges(n)) {
      if (!anchor && stmt(a).kind != Statement::Kind::kKeyValue && stmt(a).kind != Statement::Kind::kTrivia)
        anchor = begin(a) - removed;
      out.push_back({begin(a), end(b - 1), ""});
      removed += end(b - 1) - begin(a);
    }
    return out;
  }

 private:
  const std::string& text_;
  const Document::Parsed& p_;
  const std::string& nl_;
};

struct Walk {
  const Node* table = nullptr;  // the deepest existing table on the way
  std::size_t depth = 0;        // how many parent parts exist
};

// Follows the parents of path (all parts but the last).
Result<Walk> walk_parents(const Document::Parsed& p, const KeyPath& path) {
  Walk w{p.tree.root, 0};
  for (; w.depth + 1 < path.size(); ++w.depth) {
    const Node* c = p.tree.find(w.table, path[w.depth]);
    if (!c) break;
    if (!c->is_table()) return fail(fmt::format(fmt::runtime(kNotATable), path[w.depth]));
    w.table = c;
  }
  return w;
}

Status check_text(const KeyPath& path, const std::string* value) {
  if (path.empty()) return fail("项的名字是空的");
  for (const auto& part : path)
    if (!is_valid_utf8(part)) return fail("项的名字不是有效的 UTF-8 文字");
  if (value && !is_valid_utf8(*value)) return fail("值不是有效的 UTF-8 文字");
  return {};
}

}  // namespace

Status Document::set(const KeyPath& path, const Scalar& value) {
  if (auto ok = check_text(path, std::get_if<std::string>(&value)); !ok) return ok;
  const Parsed& p = parsed();
  auto w = walk_parents(p, path);
  if (!w) return fail(w.error());
  Planner plan(text_, p);
  std::string rendered = render_scalar(value);
  Path rest(path.begin() + static_cast<std::ptrdiff_t>(w->depth), path.end());
  const Node* existing = rest.size() == 1 ? p.tree.find(w->table, path.back()) : nullptr;
  if (!existing) return splice({plan.insert(*w->table, rest, rendered)});
  if (existing->value) return splice({{existing->value->span.begin, existing->value->span.end, rendered}});
  // A table at the key gives way to the value.
  std::optional<std::size_t> anchor;
  if (auto st = splice(plan.removal(*existing, anchor)); !st) return st;
  return set(path, value);
}

Status Document::replace_table(const KeyPath& path, const Entries& entries) {
  if (auto ok = check_text(path, nullptr); !ok) return ok;
  std::vector<std::string> lines;
  std::string inline_text;
  for (const auto& [k, v] : entries) {
    if (auto ok = check_text({k}, std::get_if<std::string>(&v)); !ok) return ok;
    lines.push_back(render_key({k}) + " = " + render_scalar(v));
    inline_text += (inline_text.empty() ? "" : ", ") + lines.back();
  }
  inline_text = inline_text.empty() ? "{}" : "{ " + inline_text + " }";
  auto w = walk_parents(parsed(), path);
  if (!w) return fail(w.error());
  const bool in_inline = w->table->origin == Node::Origin::kInline;
  const Node* existing = w->depth + 1 == path.size() ? parsed().tree.find(w->table, path.back()) : nullptr;
  std::optional<std::size_t> anchor;
  if (existing && !(in_inline && existing->value)) {
    if (auto st = splice(Planner(text_, parsed()).removal(*existing, anchor)); !st) return st;
    existing = nullptr;
    // The new table takes the old header's place, worked out from the text alone.
    if (anchor && !in_inline) return splice({Planner(text_, *parsed_).section_at(*anchor, path, lines, true)});
    w = walk_parents(parsed(), path);
  }
  Planner plan(text_, parsed());
  if (w->table->origin == Node::Origin::kInline) {
    // Inside an inline table only an inline table can stand.
    if (existing) return splice({{existing->value->span.begin, existing->value->span.end, inline_text}});
    Path rest(path.begin() + static_cast<std::ptrdiff_t>(w->depth), path.end());
    return splice({plan.insert(*w->table, rest, inline_text)});
  }
  std::size_t pos = anchor ? *anchor : plan.section_place(w->table);
  return splice({plan.section_at(pos, path, lines, anchor.has_value())});
}

Result<bool> Document::remove(const KeyPath& path) {
  if (path.empty()) return false;
  auto w = walk_parents(parsed(), path);
  if (!w || w->depth + 1 != path.size()) return false;
  const Node* existing = parsed().tree.find(w->table, path.back());
  if (!existing) return false;
  std::optional<std::size_t> anchor;
  if (auto st = splice(Planner(text_, parsed()).removal(*existing, anchor)); !st) return fail(st.error());
  return true;
}

}  // namespace zevo::toml
