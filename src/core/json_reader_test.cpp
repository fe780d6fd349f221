#include "core/json_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zevo {
namespace {

using namespace std::string_literals;

// The reader must agree with the library's parser on whether text is JSON
// and, when it is, on the value (its text and the kind of each number).
void expect_same_as_library(const std::string& text) {
  Json ours = read_json(text, 100000);
  Json theirs = Json::parse(text, nullptr, false);
  ASSERT_EQ(ours.is_discarded(), theirs.is_discarded()) << testing::PrintToString(text);
  if (ours.is_discarded()) return;
  ASSERT_EQ(ours.dump(), theirs.dump()) << testing::PrintToString(text);
  // Reading lone surrogates as U+FFFD changes nothing in text without them.
  ASSERT_EQ(read_json(text, 100000, LoneSurrogates::kReplace).dump(), ours.dump()) << testing::PrintToString(text);
  // dump() writes 1 for both an unsigned and a signed 1; the kinds must match too.
  Json our_leaves = ours.flatten(), their_leaves = theirs.flatten();
  ASSERT_EQ(our_leaves, their_leaves) << testing::PrintToString(text);
  for (const auto& [path, value] : their_leaves.items()) {
    ASSERT_EQ(our_leaves[path].type(), value.type()) << testing::PrintToString(text) << " at " << path;
  }
}

TEST(JsonReader, TakesAndRefusesWhatTheLibraryDoes) {
  const std::vector<std::string> cases = {
      // the whole text
      "", " ", "\t\n\r 1 \t\n\r", "\v1", "\f1", "1 2", "1 x", "[]", "{}", "[] ", " {} ,",
      "\xEF\xBB\xBF{}", "\xEF\xBB\xBF", "\xEF\xBB{}", "\xEF{}", " \xEF\xBB\xBF{}", "\xBB\xBF{}",
      "1\0"s, "[1]\0junk"s, "\0"s, "[1\0]"s, "\"a\0\""s,
      // literals
      "true", "false", "null", "tru", "trUe", "nul", "nulll", "True", "[true,false,null]",
      // structure
      "[1,]", "[,1]", "[1 2]", "[", "]", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{a:1}", "{\"a\" : 1 , \"b\":[ ]}",
      "{'a':1}", "[[[[]]]]", "{\"a\":{\"b\":{\"c\":[{}]}}}", "[1]]", "{}}",
      // repeated keys: the later value at the first one's place
      R"({"a":1,"b":2,"a":3})", R"({"a":[1],"b":2,"a":{"x":1},"a":null})",
      // numbers
      "0", "-0", "-0.0", "00", "01", "-01", "-", "+1", ".5", "1.", "1.e5", "1e", "1e+", "1E-", "1e5", "1E+5",
      "1e-5", "-1.25e-3", "0.1", "1.7976931348623157e308", "1e999", "-1e999", "1e-999", "4.9e-324", "2.4e-324",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "9223372036854775807", "9223372036854775808", "123456789012345678901234567890", "0x10", "1_000", "Infinity",
      "NaN", "[1.5,-2,3e2]", "1.000000000000000000000000000000000000001",
      // strings: escapes
      R"("\"\\\/\b\f\n\r\t")", R"("\a")", R"("\x41")", R"("\u0041\u00e9\u00E9\u4e2d")", R"("\u0000")",
      R"("a\u0000b")", R"("\u12")", R"("\u12G4")", R"("\uD83D\uDE00")", R"("\ud83d\ude00")", R"("\uD83D")",
      R"("\uD83Dx")", R"("\uD83D\u0041")", R"("\uDE00")", R"("\uDE00\uD83D")", R"("\uD83D\uD83D")",
      R"("\uDBFF\uDFFF")", R"("\")", "\"\\", "\"abc", "\"abc\"\"",
      // strings: raw bytes
      "\"\x01\"", "\"\x1F\"", "\"\t\"", "\"\n\"", "\"\x7F\"", "\" ~\"",
      "\"\xC3\xA9\"", "\"\xE4\xB8\xAD\xE6\x96\x87\"", "\"\xF0\x9F\x98\x80\"", "\"\xF4\x8F\xBF\xBF\"",
      "\"\x80\"", "\"\xBF\"", "\"\xC0\x80\"", "\"\xC1\xBF\"", "\"\xC2\"", "\"\xC2\x7F\"", "\"\xE0\x80\x80\"",
      "\"\xE0\x9F\xBF\"", "\"\xE0\xA0\x80\"", "\"\xED\x9F\xBF\"", "\"\xED\xA0\x80\"", "\"\xED\xBF\xBF\"",
      "\"\xEE\x80\x80\"", "\"\xF0\x8F\xBF\xBF\"", "\"\xF0\x90\x80\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"",
      "\"\xFF\"", "\"\xE4\xB8\"", "\"\xE4\xB8", "\"\xF0\x9F\x98\"",
      // keys go through the same string reader
      "{\"\xC3\xA9\\n\":1}", "{\"\xC0\x80\":1}", "{\"\\uD800\":1}",
  };
  for (const auto& text : cases) expect_same_as_library(text);
}

TEST(JsonReader, LoneSurrogatesMayReadAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD", smile = "\xF0\x9F\x98\x80";
  const std::vector<std::pair<std::string, Json>> cases = {
      {R"("\ud800")", fffd},
      {R"("\uDE00")", fffd},
      {R"("a\uD83Dx")", "a" + fffd + "x"},
      {R"("\ud800\u0041")", fffd + "A"},  // the escape after it reads on its own
      {R"("\ud800\ud83d\ude00")", fffd + smile},
      {R"("\ude00\ud83d")", fffd + fffd},
      {R"("\ud83d\ude00")", smile},
      {R"({"\ud800":["\udbff"]})", Json{{fffd, Json::array({fffd})}}},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(read_json(text, 8, LoneSurrogates::kReplace), value) << text;
  for (std::string_view bad : {R"("\ud800\u12G4")", R"("\ud800\u12")", R"("\ud800\")", R"("\ud800)"})
    EXPECT_TRUE(read_json(bad, 8, LoneSurrogates::kReplace).is_discarded()) << bad;
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + "0" + std::string(depth, ']'); }

TEST(JsonReader, RefusesNestingBeyondItsLimit) {
  EXPECT_FALSE(read_json(nested(8), 8).is_discarded());
  EXPECT_TRUE(read_json(nested(9), 8).is_discarded());
  EXPECT_FALSE(read_json(R"({"a":{"b":[]}})", 3).is_discarded());
  EXPECT_TRUE(read_json(R"({"a":{"b":[{}]}})", 3).is_discarded());
  EXPECT_FALSE(read_json("[\"[[[[[[[[[[\"]", 1).is_discarded());  // brackets in strings do not count
}

TEST(JsonReader, LargeObjectsFindRepeatedKeys) {
  std::string text = "{";
  for (int i = 0; i < 200; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k150\":\"again\",\"k3\":true,\"k0\":[]}";
  expect_same_as_library(text);
  EXPECT_EQ(read_json(text, 10).size(), 200u);
}

// Random damage to realistic documents (flipped, inserted and deleted bytes)
// must leave the reader agreeing with the library.
TEST(JsonReader, AgreesWithTheLibraryOnDamagedText) {
  const std::vector<std::string> seeds = {
      R"({"model":"gpt-5","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"请看 \"x\"\n\t\u00e9\ud83d\ude00"}]}],"stream":true,"temperature":0.7,"max":-12,"big":18446744073709551615,"e":1.5e-3,"ok":[true,false,null,{}]})",
      "[1,-0,2.5E+3,\"\\u0000\\/\",[[{}]],{\"a\":{\"b\":[\"\xE4\xB8\xAD\"]}},\"\xF0\x9F\x98\x80\"]",
      "\xEF\xBB\xBF {\"k\" : [ 1 , 2 ] , \"k\" : \"v\" }",
  };
  // Bytes that matter to a JSON reader, and some that never should appear.
  const std::string interesting = "{}[]\":,\\/-+.eE0159tfnu \t\n\r\x00\x1F\x7F\x80\xBF\xC2\xE0\xED\xF0\xF4\xFF"s;
  std::mt19937 random(19);
  for (const auto& seed : seeds) {
    for (int n = 0; n < 1500; ++n) {
      std::string text = seed;
      int edits = 1 + static_cast<int>(random() % 3);
      for (int e = 0; e < edits && !text.empty(); ++e) {
        std::size_t at = random() % text.size();
        char c = random() % 2 ? interesting[random() % interesting.size()] : static_cast<char>(random());
        switch (random() % 3) {
          case 0: text[at] = c; break;
          case 1: text.insert(at, 1, c); break;
          default: text.erase(at, 1); break;
        }
      }
      expect_same_as_library(text);
    }
  }
}

}  // namespace
}  // namespace zevo
