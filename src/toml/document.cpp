/*
 * Reads TOML text into statements and a table tree, and answers lookups by key path from them.
 * Document::parse combines the project's own scanner with a full check by toml++, while reparse
 * uses only the former. Reads go through parsed(), which first rebuilds the tables if they are out
 * of date, and then walk the tree. Values are kept as byte spans, cut out of text_ and decoded on
 * demand, so text_ and parsed_ must always change together.
 */
#include "toml/document.h"

#include <toml++/toml.h>

#include "toml/parsed.h"

namespace zevo::toml {
using detail::Node;
using detail::Value;

namespace detail {

// Line and column start at 1, and the column counts characters: UTF-8 continuation bytes
// (10xxxxxx) are skipped, so offset 3 in "键=" is column 2. An offset past the end gives the
// position of the end.
std::string position_message(std::string_view text, std::size_t offset, std::string_view what) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
  return fmt::format("第 {} 行第 {} 列：{}", line, column, what);
}

std::string newline_of(std::string_view text) {
  // The first line end decides for the whole text; a text without one gets "\n". The nl > 0 test
  // guards the look at the byte before it.
  std::size_t nl = text.find('\n');
  return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

Status build_tables(std::string_view text, Document::Parsed& p) {
  p.tree.clear();
  SyntaxError error;
  // A failed build leaves tree_built false, so the next call of parsed() tries again.
  p.tree_built = build_tree(p.stmts, p.tree, error);
  if (!p.tree_built) return fail(position_message(text, error.offset, error.what));
  return {};
}

Result<std::shared_ptr<Document::Parsed>> scan_text(std::string_view text) {
  auto parsed = std::make_shared<Document::Parsed>();
  SyntaxError error;
  if (!scan(text, parsed->stmts, error)) return fail(position_message(text, error.offset, error.what));
  parsed->newline = newline_of(text);
  return parsed;
}

Result<std::shared_ptr<Document::Parsed>> analyse(std::string_view text) {
  auto parsed = scan_text(text);
  if (!parsed) return parsed;
  if (auto st = build_tables(text, **parsed); !st) return fail(st.error());
  return parsed;
}

}  // namespace detail

namespace {

// The parser's own descriptions may quote the file, so only their gist is kept.
std::string_view fixed_description(std::string_view d) {
  // Matches words in toml++'s messages, and the first hit wins. What matches nothing becomes a
  // plain syntax error.
  if (d.find("redefin") != std::string_view::npos) return "键或表重复定义";
  if (d.find("UTF-8") != std::string_view::npos || d.find("utf-8") != std::string_view::npos) return "不是有效的 UTF-8 文字";
  if (d.find("escape") != std::string_view::npos) return "字符串里的转义不对";
  if (d.find("end-of-file") != std::string_view::npos || d.find("unterminated") != std::string_view::npos)
    return "内容没有结束";
  return "语法错误";
}

// A single value decoded by the full parser.
std::optional<::toml::table> decode(std::string_view raw) {
  try {
    // A bare value is no TOML document, so it is given the key v, which typed() reads back: 0x1F
    // is parsed as "v=0x1F".
    return ::toml::parse(fmt::format("v={}", raw));
  } catch (const ::toml::parse_error&) {
    return std::nullopt;
  }
}

const Node* value_of(const Document::Parsed& p, const KeyPath& path, Value::Kind kind) {
  const Node* n = p.find(path);
  // The kind must match exactly, with no conversion: for x = 3, float_at finds nothing and
  // integer_at gives 3.
  return n && n->kind == Node::Kind::kValue && n->value->kind == kind ? n : nullptr;
}

template <class T>
std::optional<T> typed(const Document::Parsed& p, const std::string& text, const KeyPath& path, Value::Kind kind) {
  const Node* n = value_of(p, path, kind);
  if (!n) return std::nullopt;
  auto t = decode(std::string_view(text).substr(n->value->span.begin, n->value->span.end - n->value->span.begin));
  if (!t) return std::nullopt;
  return (*t)["v"].value_exact<T>();
}

}  // namespace

const Node* Document::Parsed::find(const KeyPath& path) const {
  // An empty path gives the root table.
  const Node* n = tree.root;
  for (const auto& part : path) {
    if (!n->is_table()) return nullptr;
    n = tree.find(n, part);
    if (!n) return nullptr;
  }
  return n;
}

Status validate(std::string_view text) {
  try {
    (void)::toml::parse(text);
    return {};
  } catch (const ::toml::parse_error& e) {
    // Only the position and a fixed text are passed on, never e.description() itself.
    std::size_t line = e.source().begin.line, column = e.source().begin.column;
    return fail(fmt::format("第 {} 行第 {} 列：{}", line, column, fixed_description(e.description())));
  }
}

// Dereferenced without a check, which relies on empty text being accepted.
Document::Document() : parsed_(*detail::analyse("")) {}

Result<Document> Document::parse(std::string text) {
  auto parsed = detail::scan_text(text);
  // toml++ goes deeper on the stack for every key part and nested value, so
  // what our own scanner finds too deep never reaches it.
  if (!parsed && parsed.error().ends_with(detail::kTooDeep)) return fail(parsed.error());
  // Runs even when the scanner has failed, so toml++'s error is the one reported where both refuse
  // the text. The scanner's error is used only if toml++ accepts it.
  if (auto ok = validate(text); !ok) return fail(ok.error());
  if (!parsed) return fail(parsed.error());
  // The tables come after the full parse, in the memory it has just given
  // back; built first, they would push the parser onto fresh pages.
  if (auto st = detail::build_tables(text, **parsed); !st) return fail(st.error());
  Document doc;
  doc.text_ = std::move(text);
  doc.parsed_ = std::move(*parsed);
  return doc;
}

Status Document::reparse(std::string text) {
  // Nothing is assigned until the new text has been analysed, so a failure leaves the document as
  // it was. Success brings a new Parsed, and copies keep the old one.
  auto parsed = detail::analyse(text);
  if (!parsed) return fail(parsed.error());
  text_ = std::move(text);
  parsed_ = std::move(*parsed);
  return {};
}

const Document::Parsed& Document::parsed() const {
  // Edits keep the statements up to date; the tables follow when asked for.
  // They cannot fail here: an edit adds a key or table only where the tables
  // show none, and takes away whole items, so it defines nothing twice.
  if (!parsed_->tree_built) (void)detail::build_tables(text_, *parsed_);
  return *parsed_;
}

std::optional<ItemKind> Document::kind_at(const KeyPath& path) const {
  const Node* n = parsed().find(path);
  if (!n) return std::nullopt;
  if (n->kind == Node::Kind::kArrayOfTables) return ItemKind::kArrayOfTables;
  // Must come before the switch: an inline table node has a value as well, while a table from a
  // [header] has none for the switch to read.
  if (n->is_table()) return n->value ? ItemKind::kInlineTable : ItemKind::kTable;
  switch (n->value->kind) {
    case Value::Kind::kString: return ItemKind::kString;
    case Value::Kind::kInteger: return ItemKind::kInteger;
    case Value::Kind::kFloat: return ItemKind::kFloat;
    case Value::Kind::kBoolean: return ItemKind::kBoolean;
    case Value::Kind::kDateTime: return ItemKind::kDateTime;
    case Value::Kind::kArray: return ItemKind::kArray;
    case Value::Kind::kInlineTable: return ItemKind::kInlineTable;
  }
  return std::nullopt;
}

bool Document::is_table(const KeyPath& path) const {
  const Node* n = parsed().find(path);
  return n && n->is_table();
}

std::vector<std::string> Document::keys(const KeyPath& path) const {
  std::vector<std::string> out;
  const Node* n = parsed().find(path);
  // A missing item and a value that is no table look the same as an empty table here.
  if (!n || !n->is_table()) return out;
  for (const Node* c = n->first_child; c; c = c->next_sibling) out.emplace_back(c->name);
  return out;
}

std::optional<std::string> Document::string_at(const KeyPath& path) const {
  return typed<std::string>(parsed(), text_, path, Value::Kind::kString);
}
std::optional<std::int64_t> Document::integer_at(const KeyPath& path) const {
  return typed<std::int64_t>(parsed(), text_, path, Value::Kind::kInteger);
}
std::optional<double> Document::float_at(const KeyPath& path) const {
  return typed<double>(parsed(), text_, path, Value::Kind::kFloat);
}
std::optional<bool> Document::bool_at(const KeyPath& path) const {
  return typed<bool>(parsed(), text_, path, Value::Kind::kBoolean);
}

std::optional<std::string> Document::value_text(const KeyPath& path) const {
  const Node* n = parsed().find(path);
  // Standard tables have no single text of their own, so they give nothing; inline tables give
  // theirs with the braces.
  if (!n || !n->value) return std::nullopt;
  return text_.substr(n->value->span.begin, n->value->span.end - n->value->span.begin);
}

}  // namespace zevo::toml
