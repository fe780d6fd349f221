/*
 * Feeds short literal texts to the document functions and checks the results: layout and key order
 * after a round trip, blank and malformed input, key positions after a removal, and which values
 * count as the same. The keys helper lists an object's keys in stored order, so a wrong position
 * fails a test even when the contents are right.
 */
#include "core/json_doc.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zevo {
namespace {

std::vector<std::string> keys(const Json& o) {
  std::vector<std::string> out;
  for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(JsonDocument, KeepsKeyOrderAndWritesPrettyUtf8WithOneNewline) {
  auto doc = parse_json_document(R"({"z": 1, "a": {"中": "文", "b": [1, 2.0]}, "m": {}, "e": []})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(keys(*doc), (std::vector<std::string>{"z", "a", "m", "e"}));
  // 2.0 keeps its fraction, and the empty object and list stay on one line.
  EXPECT_EQ(render_json_document(*doc),
            "{\n  \"z\": 1,\n  \"a\": {\n    \"中\": \"文\",\n    \"b\": [\n      1,\n      2.0\n    ]\n  },\n"
            "  \"m\": {},\n  \"e\": []\n}\n");
}

TEST(JsonDocument, BlankTextIsAnEmptyObjectAndErrorsNeverQuoteTheFile) {
  EXPECT_EQ(*parse_json_document(" \n\t"), Json::object());
  EXPECT_EQ(*parse_json_document(""), Json::object());
  // The fault is in the unquoted value itself, so a message that quoted the text around it would
  // show part of the key.
  auto bad = parse_json_document("{\n  \"key\": sk-secret-value\n}");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("第 2 行")) << bad.error();
  EXPECT_EQ(bad.error().find("secret"), std::string::npos);
  // The byte 0xFF occurs nowhere in valid UTF-8.
  EXPECT_FALSE(parse_json_document("{\"a\": \"\xff\"}"));
  EXPECT_FALSE(parse_json_document("{} trailing"));
}

TEST(JsonDocument, RemovedKeyTakesTheLastKey) {
  struct Case {
    const char* remove;
    std::vector<std::string> after;
  };
  // Three positions: a middle key, whose place C takes; the last key, which just goes; and the
  // first key, where C moves to the front.
  for (auto c : {Case{"ANTHROPIC_API_KEY", {"A", "C", "B"}}, Case{"C", {"A", "ANTHROPIC_API_KEY", "B"}},
                 Case{"A", {"C", "ANTHROPIC_API_KEY", "B"}}}) {
    // Parsed afresh for each case, since the removal changes the object.
    Json env = Json::parse(R"({"A": 1, "ANTHROPIC_API_KEY": "k", "B": {"x": 1}, "C": 3})");
    EXPECT_TRUE(remove_key_last_moves_in(env, c.remove));
    EXPECT_EQ(keys(env), c.after) << c.remove;
    // B is removed in none of the cases, so its nested value has to survive the rebuilding.
    EXPECT_EQ(env["B"], Json::parse(R"({"x": 1})"));
  }
  Json env = Json::parse(R"({"A": 1})");
  EXPECT_FALSE(remove_key_last_moves_in(env, "missing"));
  Json text = "not an object";
  EXPECT_FALSE(remove_key_last_moves_in(text, "A"));
}

TEST(JsonDocument, SameKindAndValue) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // 18446744073709551615 is the largest unsigned 64-bit value and would not fit a signed one. Key
  // order is ignored, while 1 against 1.0 counts as different inside lists and objects too.
  for (auto c : {Case{"5", "5", true}, Case{"5", "5.0", false}, Case{"5.0", "5.0", true}, Case{"-1", "-1", true},
                 Case{"18446744073709551615", "18446744073709551615", true}, Case{"1", "-1", false},
                 Case{"\"5\"", "5", false}, Case{"[1, 2.5]", "[1, 2.5]", true}, Case{"[1]", "[1.0]", false},
                 Case{R"({"a": 1, "b": 2})", R"({"b": 2, "a": 1})", true}, Case{R"({"a": 1})", R"({"a": 1.0})", false},
                 Case{"null", "null", true}, Case{"true", "1", false}}) {
    EXPECT_EQ(json_same(Json::parse(c.a), Json::parse(c.b)), c.same) << c.a << " vs " << c.b;
  }
  // The parser stores non-negative integers as unsigned, so an equal signed and unsigned pair has
  // to be built by hand.
  EXPECT_TRUE(json_same(Json(std::int64_t{5}), Json(std::uint64_t{5})));
}

}  // namespace
}  // namespace zevo
