/*
 * Tries the limits of the JSON reader from both sides: nesting at and just beyond kJsonDepthLimit,
 * numbers in and out of range, and NUL bytes in several places. Later tests check the offsets
 * json_error_offset reports and the line and column that parse_json_document makes of them.
 */
#include "core/json_limited.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/json_doc.h"

namespace zevo {
namespace {

// nested(2) gives "[[0]]". An opener may hold several brackets: "{\"k\":[" adds two levels a
// round, which is why its cases use half the limit.
std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]") {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += open;
  out += "0";
  for (std::size_t i = 0; i < depth; ++i) out += close;
  return out;
}

TEST(JsonLimited, RefusesNestingBeyondTheLimitAndNumbersOutOfRange) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // The outer list and the 511 levels inside it make exactly 512, so counting even one bracket
  // from the string would get the text refused.
  const std::string quotes = "[\"[[[\\\"{{\"," + nested(kJsonDepthLimit - 1) + "]";
  for (const auto& c : {
           Case{nested(kJsonDepthLimit), true},
           Case{nested(kJsonDepthLimit + 1), false},
           Case{nested(kJsonDepthLimit / 2, "{\"k\":[", "]}"), true},
           Case{nested(kJsonDepthLimit / 2 + 1, "{\"k\":[", "]}"), false},
           Case{nested(100000), false},
           Case{quotes, true},  // brackets in strings, an escaped quote among them
           Case{"{\"cleanupPeriodDays\": 1e999}", false},
           Case{"[-1e999]", false},
           Case{"1.7e308", true},
           Case{"18446744073709551616", true},  // beyond 64 bits still fits a double
       }) {
    Json value = parse_json_limited(c.text);
    // Cut to 60 characters, as the longest text has 200001.
    EXPECT_EQ(!value.is_discarded(), c.accepted) << c.text.substr(0, 60);
  }
}

// The library stops at a NUL byte; a file read so and written back would
// lose what follows it.
TEST(JsonLimited, RefusesANulByteWhereverItIs) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the NUL; a plain C string would end there.
  for (const auto& text : {"{\"env\":{}}\0{\"keep\":1}"s, "{}\0"s, "{} \n\0 "s, "\0"s}) {
    EXPECT_TRUE(parse_json_limited(text).is_discarded()) << testing::PrintToString(text);
    // A callback takes the library's path, which has its own NUL check.
    EXPECT_TRUE(parse_json_limited(text, [](int, Json::parse_event_t, Json&) { return true; }).is_discarded());
  }
  auto doc = parse_json_document("{\n  \"env\": {}\n}\0{\"keep\":1}"s);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "第 3 行第 2 列：不是有效的 JSON");
  EXPECT_FALSE(parse_json_limited("{} \n\t").is_discarded());
}

TEST(JsonLimited, CallbackStillSeesEveryEvent) {
  int keys = 0;
  Json value = parse_json_limited(R"({"a": {"b": 1}})", [&](int, Json::parse_event_t event, Json&) {
    keys += event == Json::parse_event_t::key;
    return true;
  });
  EXPECT_EQ(value["a"]["b"], 1);
  // One key event for "a" and one for "b".
  EXPECT_EQ(keys, 2);
}

TEST(JsonLimited, ErrorOffsetPointsPastTheFault) {
  // x is at index 4, and the offset is one past it.
  EXPECT_EQ(json_error_offset("[1, x]"), 5u);
  EXPECT_EQ(json_error_offset("[1e999]"), 6u);
  // The bracket at index 512 is the first one too deep.
  EXPECT_EQ(json_error_offset(nested(kJsonDepthLimit + 5)), kJsonDepthLimit + 1);
}

TEST(JsonLimited, ConfigFileErrorsNameThePlace) {
  auto big = parse_json_document("{\n  \"cleanupPeriodDays\": 1e999\n}");
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().starts_with("第 2 行")) << big.error();
  auto deep = parse_json_document("{\"a\": " + nested(200000) + "}");
  ASSERT_FALSE(deep);
  // The outer object is level 1, so the 512th "[" is one too many; after the 6 characters before
  // the list, it stands in column 518.
  EXPECT_EQ(deep.error(), fmt::format("第 1 行第 {} 列：不是有效的 JSON", 6 + kJsonDepthLimit));
}

}  // namespace
}  // namespace zevo
