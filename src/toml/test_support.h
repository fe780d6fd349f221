// Helpers for the TOML document's tests: the data of a text as the full
// parser sees it, and a check that our document sees the same tables.
#pragma once

#include <sstream>
#include <string>

#include <gtest/gtest.h>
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

// Walks the full parser's tree and checks that doc reads the same at every key.
inline void expect_same_structure(const Document& doc, const ::toml::table& table, KeyPath path = {}) {
  for (auto&& [k, v] : table) {
    KeyPath p = path;
    p.emplace_back(k.str());
    SCOPED_TRACE(render_key(p));
    auto kind = doc.kind_at(p);
    ASSERT_TRUE(kind.has_value());
    if (auto t = v.as_table()) {
      EXPECT_TRUE(*kind == ItemKind::kTable || *kind == ItemKind::kInlineTable);
      if (t->is_inline()) {
        EXPECT_EQ(*kind, ItemKind::kInlineTable);
      }
      expect_same_structure(doc, *t, p);
    } else if (is_aot(v)) {
      EXPECT_EQ(*kind, ItemKind::kArrayOfTables);
    } else if (v.is_array()) {
      ASSERT_EQ(*kind, ItemKind::kArray);
      EXPECT_EQ(data_of("v=" + *doc.value_text(p))["v"], to_json(v));
    } else if (v.is_string()) {
      EXPECT_EQ(doc.string_at(p), v.as_string()->get());
    } else if (v.is_integer()) {
      EXPECT_EQ(doc.integer_at(p), v.as_integer()->get());
    } else if (v.is_boolean()) {
      EXPECT_EQ(doc.bool_at(p), v.as_boolean()->get());
    } else if (v.is_floating_point()) {
      ASSERT_EQ(*kind, ItemKind::kFloat);
      double want = v.as_floating_point()->get();
      if (!std::isnan(want)) {
        EXPECT_EQ(doc.float_at(p), want);
      }
    } else {
      EXPECT_EQ(*kind, ItemKind::kDateTime);
    }
  }
  EXPECT_EQ(doc.keys(path).size(), table.size());
}

}  // namespace zevo::toml::test
