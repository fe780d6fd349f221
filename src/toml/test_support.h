// Helpers for the TOML document's tests: a check that our document sees the
// same tables as the full parser.
#pragma once

#include <gtest/gtest.h>

#include "toml/edit_check.h"

namespace zevo::toml::test {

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
