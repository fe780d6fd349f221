// For the document's tests and fuzz target: the data of a text as the full
// parser sees it, and one edit checked against the same edit made on that
// plain data (which is what every other value being kept means).
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "toml/document.h"

namespace zevo::toml::test {

// Plain JSON of a parsed node; key order does not matter in comparisons.
inline nlohmann::json to_json(const ::toml::node& n) {
  if (auto t = n.as_table()) {
    auto out = nlohmann::json::object();
    for (auto&& [k, v] : *t) out[std::string(k.str())] = to_json(v);
    return out;
  }
  if (auto a = n.as_array()) {
    auto out = nlohmann::json::array();
    for (auto&& v : *a) out.push_back(to_json(v));
    return out;
  }
  if (auto s = n.as_string()) return s->get();
  if (auto i = n.as_integer()) return i->get();
  if (auto b = n.as_boolean()) return b->get();
  if (auto f = n.as_floating_point()) {
    double d = f->get();
    if (!std::isfinite(d)) return std::isnan(d) ? "nan" : (d < 0 ? "-inf" : "inf");
    return d;
  }
  std::ostringstream text;
  if (auto d = n.as_date()) text << d->get();
  if (auto t = n.as_time()) text << t->get();
  if (auto dt = n.as_date_time()) text << dt->get();
  return "date:" + text.str();
}

inline nlohmann::json data_of(std::string_view text) { return to_json(::toml::parse(text)); }

inline bool is_aot(const ::toml::node& n) {
  auto a = n.as_array();
  return a && !a->empty() && a->is_array_of_tables() && !a->front().as_table()->is_inline();
}

// One edit of a document.
struct Op {
  enum Kind { kSet, kReplace, kRemove } kind;
  KeyPath path;
  Scalar value;
  Entries entries;
};

inline nlohmann::json scalar_json(const Scalar& s) {
  return std::visit([](const auto& v) { return nlohmann::json(v); }, s);
}

// Makes the edit on plain data; answers the error the document must give,
// or "" when the edit goes through.
inline std::string apply_to_data(nlohmann::json& data, const Op& op) {
  nlohmann::json* cur = &data;
  for (std::size_t i = 0; i + 1 < op.path.size(); ++i) {
    auto it = cur->find(op.path[i]);
    if (it == cur->end()) {
      if (op.kind == Op::kRemove) return "";
      cur = &(*cur)[op.path[i]];
      *cur = nlohmann::json::object();
      continue;
    }
    if (!it->is_object()) {
      if (op.kind == Op::kRemove) return "";
      return fmt::format("配置里的 {} 不是一张表，没法改", op.path[i]);
    }
    cur = &*it;
  }
  const std::string& last = op.path.back();
  if (op.kind == Op::kRemove) {
    cur->erase(last);
  } else if (op.kind == Op::kSet) {
    (*cur)[last] = scalar_json(op.value);
  } else {
    nlohmann::json t = nlohmann::json::object();
    for (const auto& [k, v] : op.entries) t[k] = scalar_json(v);
    (*cur)[last] = t;
  }
  return "";
}

// Makes the edit on doc (a valid document with a non-empty path) and
// answers what went wrong, or "" when the document holds what the same edit
// on its plain data gives (a refused edit must leave the text as it was).
inline std::string edit_and_check(Document& doc, const Op& op) {
  const std::string before = doc.text();
  nlohmann::json expected = data_of(before);
  const std::string want_error = apply_to_data(expected, op);
  Status st;
  if (op.kind == Op::kSet) st = doc.set(op.path, op.value);
  if (op.kind == Op::kReplace) st = doc.replace_table(op.path, op.entries);
  if (op.kind == Op::kRemove) {
    auto r = doc.remove(op.path);
    st = r ? Status() : fail(r.error());
  }
  if (!want_error.empty()) {
    if (st) return "the edit went through where it must fail with: " + want_error;
    if (st.error() != want_error) return "the edit failed with \"" + st.error() + "\", not \"" + want_error + "\"";
    if (doc.text() != before) return "a refused edit changed the text";
    return "";
  }
  if (!st) return "the edit failed: " + st.error();
  if (auto valid = validate(doc.text()); !valid) return "the edited text does not parse: " + valid.error();
  nlohmann::json actual = data_of(doc.text());
  // Tables with no line of their own (parents of a header, dotted keys)
  // are gone once nothing is left in them.
  for (std::size_t depth = op.path.size() - 1; op.kind == Op::kRemove && actual != expected && depth > 0; --depth) {
    KeyPath parent(op.path.begin(), op.path.begin() + static_cast<std::ptrdiff_t>(depth));
    nlohmann::json* holder = &expected;
    for (std::size_t i = 0; i + 1 < parent.size(); ++i) holder = &(*holder)[parent[i]];
    if (!(*holder)[parent.back()].empty()) break;
    holder->erase(parent.back());
  }
  if (actual != expected) return "the edited document reads " + actual.dump() + ", expected " + expected.dump();
  return "";
}

}  // namespace zevo::toml::test
