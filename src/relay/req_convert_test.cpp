/*
 * Checks whole conversions against recorded cases and pins the envelope and tool name rules with
 * direct calls. The golden test reads its cases from a JSON file, converts each request and
 * compares the parts of the outcome. In update mode it compares nothing and writes the new
 * outcomes back to the same file, so those changes have to be read by a person.
 */
#include "relay/req_convert.h"

#include <gtest/gtest.h>

#include "relay/golden_test_util.h"
#include "relay/req_envelope.h"
#include "relay/req_tools.h"

namespace zevo {
namespace {

Json origins_json(const ToolOrigins& origins) {
  Json out = Json::object();
  for (const auto& [name, origin] : origins) out[name] = Json::array({origin.first, origin.second});
  return out;
}

// Each case of requests.json holds a Responses request and either the exact
// Messages body (with the tool tables the stream side needs) or the error.
TEST(RequestConversion, GoldenCases) {
  auto path = golden::dir() / "requests.json";
  Json cases = Json::parse(golden::read(path));
  // An empty list would let the loop pass without checking anything.
  ASSERT_TRUE(cases.is_array() && !cases.empty()) << path;
  for (auto& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    // The request is copied into the by-value parameter, so the moves inside the conversion leave
    // the case whole for writing back.
    auto got = convert_responses_request(c["request"]);
    Json actual = Json::object();
    if (got) {
      actual["body"] = got->body;
      if (!got->tool_origins.empty()) actual["tool_origins"] = origins_json(got->tool_origins);
      if (!got->custom_tools.empty()) actual["custom_tools"] = got->custom_tools;
    } else {
      actual["error"] = got.error();
    }
    if (golden::updating()) {
      // Old outcomes go first, so a case that turns from success to error keeps no stale body.
      for (const char* key : {"body", "tool_origins", "custom_tools", "error"}) c.erase(key);
      for (auto& [key, value] : actual.items()) c[key] = value;
      continue;
    }
    for (const char* key : {"body", "tool_origins", "custom_tools", "error"}) {
      // An absent key counts as null on either side, so an unexpected table or error fails just as
      // a missing one does.
      Json expected = c.contains(key) ? c[key] : Json();
      Json produced = actual.contains(key) ? actual[key] : Json();
      // Compared as text so that key order counts too.
      EXPECT_EQ(produced.dump(2, ' ', false), expected.dump(2, ' ', false)) << key;
    }
  }
  if (golden::updating()) golden::write(path, cases.dump(1, ' ', false) + "\n");
}

// The request asks for no streaming and is overruled.
TEST(RequestConversion, ModelIsKeptAsSentAndBodyAlwaysStreams) {
  auto got = convert_responses_request(Json{{"model", "Claude-Sonnet-4-6"}, {"stream", false}});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->model, "Claude-Sonnet-4-6");
  EXPECT_EQ(got->body["stream"], true);
}

TEST(ReasoningEnvelope, RoundTripsUnicodeAndRejectsNonCanonicalBase64) {
  std::string sealed = thinking_envelope("先想一想 \"quotes\"\n", "sig/+=");
  auto block = read_envelope(sealed);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->dump(), R"({"type":"thinking","thinking":"先想一想 \"quotes\"\n","signature":"sig/+="})");
  // Empty data is still a valid envelope, distinct from a missing "r".
  EXPECT_EQ(read_envelope(redacted_envelope(""))->dump(), R"({"type":"redacted_thinking","data":""})");

  // "eyJyIjoiYSJ9" is {"r":"a"}; its last character carries no spare bits.
  ASSERT_TRUE(read_envelope("zevo1:eyJyIjoiYSJ9"));
  ASSERT_TRUE(read_envelope("zevo1:eyJyIjoiYWIifQ=="));  // {"r":"ab"}; "R" in place of "Q" sets spare bits
  // In order: no payload, extra padding, a cut-off character, a trailing space, a prefix in
  // capitals, a space inside, and non-zero spare bits.
  for (const char* bad : {"zevo1:", "zevo1:eyJyIjoiYSJ9=", "zevo1:eyJyIjoiYSJ", "zevo1:eyJyIjoiYSJ9 ", "ZEVO1:eyJyIjoiYSJ9",
                          "zevo1:e yJyIjoiYSJ9", "zevo1:eyJyIjoiYWIifR=="}) {
    EXPECT_FALSE(read_envelope(bad)) << bad;
  }
}

// The last sanitize case has 127 letters plus "é", which is two bytes but one character, so 128 is
// reached and "b" is cut. For joined names, 120 + 6 characters fit, while 127 + 6 are cut to 128
// and keep one underscore of the separator.
TEST(ToolNames, SanitizeCountsCharactersNotBytes) {
  struct Case {
    std::string in, fallback, out;
  } cases[] = {
      {"fs.read", "tool", "fs_read"},
      {"读写", "tool", "__"},
      {"", "call", "call"},
      {"call_-AZ09", "call", "call_-AZ09"},
      {std::string(200, 'a'), "tool", std::string(128, 'a')},
      {std::string(127, 'a') + "é" + "b", "tool", std::string(127, 'a') + "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_tool_name(c.in, c.fallback), c.out) << c.in;
  EXPECT_EQ(tool_name(std::string_view("mcp.x"), "read"), "mcp_x__read");
  EXPECT_EQ(tool_name(std::string(120, 'n'), "read"), std::string(120, 'n') + "__read");
  EXPECT_EQ(tool_name(std::string(127, 'n'), "read"), std::string(127, 'n') + "_");
  EXPECT_EQ(tool_name(std::nullopt, ""), "tool");
}

}  // namespace
}  // namespace zevo
