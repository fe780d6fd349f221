/*
 * Checks the conversion of Messages streams into Responses frames, from whole recorded streams
 * down to single helpers. The transcript test pushes each recorded stream through an SseReply that
 * owns an SseConverter, then compares the frames, the RelayRecord and the final response with
 * stored expectations. Two smaller tests drive SseReply directly to pin what the record says after
 * a client leaves and after an error event. The last two call read_delta_event and
 * map_anthropic_error on tables of inputs.
 */
#include "relay/sse_convert.h"

#include <gtest/gtest.h>

#include "relay/golden_test_util.h"
#include "relay/reply.h"

namespace zevo {
namespace {

// One entry of streams.json; record holds the expected RelayRecord values, not input for the
// converter.
struct Transcript {
  std::string name, model = "claude-sonnet-4-6";
  ToolOrigins origins;
  CustomTools custom;
  Json record;
};

// Only "name" and "record" are needed in an entry: a missing model, tool_origins or custom_tools
// falls back to the default model or to empty. Each tool origin is an array whose first two
// elements fill the ToolOrigins value.
std::vector<Transcript> transcripts() {
  std::vector<Transcript> out;
  for (const auto& c : Json::parse(golden::read(golden::dir() / "streams.json"))) {
    Transcript t{c["name"], c.value("model", std::string("claude-sonnet-4-6")), {}, {}, c["record"]};
    // Kept in named locals because items() only refers to its object; iterating over a temporary
    // would leave it dangling.
    Json origins = c.value("tool_origins", Json::object()), custom = c.value("custom_tools", Json::array());
    for (const auto& [name, origin] : origins.items()) t.origins[name] = {origin[0], origin[1]};
    for (const auto& name : custom) t.custom.insert(name.get<std::string>());
    out.push_back(std::move(t));
  }
  return out;
}

struct Outcome {
  std::string frames;
  RelayRecord record;
  std::optional<std::string> final_response;
};

// Feeds the transcript through the converted road in chunks of `step` bytes.
Outcome run(const Transcript& t, const std::string& bytes, std::size_t step) {
  RelayRecord record;
  record.model = t.model;
  // The id text is fixed, so the response id is "resp_0123456789ab" in every run and frames can be
  // compared byte for byte.
  SseReply reply(SseConverter(t.model, t.origins, t.custom, "0123456789ab"), record, std::chrono::steady_clock::now());
  Outcome r;
  r.frames = reply.opening();
  // step must not be 0, or the loop would never advance. The last chunk may be shorter, since
  // substr stops at the end.
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    // When feed returns false the rest of the input is dropped, but frames that call appended stay
    // in r.frames.
    if (!reply.feed(std::string_view(bytes).substr(at, step), r.frames)) break;
  }
  r.record = reply.finish();
  r.final_response = reply.final_response();
  return r;
}

// Every Messages transcript in testdata/streams gives exactly its .out frames,
// whether it arrives whole, byte by byte or in odd-sized chunks (so characters
// and events split across reads are covered by every transcript).
TEST(StreamConversion, GoldenTranscripts) {
  for (const auto& t : transcripts()) {
    SCOPED_TRACE(t.name);
    auto base = golden::dir() / "streams" / t.name;
    std::string input = golden::read(base.string() + ".sse");
    // Empty input would feed no chunk at all, so a golden file could be written or matched with
    // nothing converted.
    ASSERT_FALSE(input.empty());
    Outcome whole = run(t, input, input.size());
    // Updating rewrites only the .out file and skips every check below; the expected record in
    // streams.json has to be changed by hand.
    if (golden::updating()) {
      golden::write(base.string() + ".out", whole.frames);
      continue;
    }
    EXPECT_EQ(whole.frames, golden::read(base.string() + ".out"));
    for (std::size_t step : {1, 2, 7, 64}) {
      Outcome split = run(t, input, step);
      EXPECT_EQ(split.frames, whole.frames) << "chunks of " << step;
      EXPECT_EQ(split.record.error, whole.record.error) << "chunks of " << step;
    }
    // Indexing a const Json requires the key to exist, so each record must list error (null for
    // none), input, cache_read, cache_write, output and first_ms.
    const Json& want = t.record;
    EXPECT_EQ(whole.record.status, 200);
    EXPECT_EQ(whole.record.error, want["error"].is_null() ? std::nullopt : std::optional<std::string>(want["error"]));
    EXPECT_EQ(whole.record.input, want["input"].get<std::uint64_t>());
    EXPECT_EQ(whole.record.cache_read, want["cache_read"].get<std::uint64_t>());
    EXPECT_EQ(whole.record.cache_write, want["cache_write"].get<std::uint64_t>());
    EXPECT_EQ(whole.record.output, want["output"].get<std::uint64_t>());
    // The time itself varies between runs, so only its presence is compared.
    EXPECT_EQ(whole.record.first_ms.has_value(), want["first_ms"].get<bool>());
    // The final response is the "response" of the "response.completed" frame, when there is one.
    auto at = whole.frames.find("event: response.completed\ndata: ");
    ASSERT_EQ(whole.final_response.has_value(), at != std::string::npos);
    if (whole.final_response) {
      // 32 is the length of the searched text: 25 for "event: response.completed", 1 for the
      // newline and 6 for "data: ".
      auto data = whole.frames.substr(at + 32);
      // A string comparison, so the final response must be compact JSON with non-ASCII characters
      // left unescaped.
      EXPECT_EQ(Json::parse(data.substr(0, data.find('\n')))["response"].dump(-1, ' ', false), *whole.final_response);
    }
  }
}

TEST(StreamConversion, ClientLeavingIsNotRecordedAsBreakOff) {
  Transcript t{"gone", "claude-sonnet-4-6", {}, {}, {}};
  RelayRecord record;
  SseReply reply(SseConverter(t.model, {}, {}, "ab"), record, std::chrono::steady_clock::now());
  std::string out;
  // Block 0 is started and never stopped, so the stream is still unfinished when the client
  // leaves.
  reply.feed("data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\"}}\n\n", out);
  reply.client_gone();
  EXPECT_EQ(reply.finish().error, std::nullopt);
}

TEST(StreamConversion, ErrorMessageInRecordIsCutTo160Characters) {
  std::string message;
  // Each of these characters takes three bytes in UTF-8, so the limit must count characters: the
  // expected cut is 160 characters but 480 bytes.
  for (int i = 0; i < 300; ++i) message += "错";
  RelayRecord record;
  SseReply reply(SseConverter("m", {}, {}, "ab"), record, std::chrono::steady_clock::now());
  std::string out;
  Json event = {{"type", "error"}, {"error", {{"type", "api_error"}, {"message", message}}}};
  // An error event ends the stream, hence false from feed even though its frame was appended to
  // out.
  EXPECT_FALSE(reply.feed("data: " + event.dump() + "\n\n", out));
  EXPECT_NE(out.find(message), std::string::npos);  // the client gets the whole message
  std::string cut;
  for (int i = 0; i < 160; ++i) cut += "错";
  EXPECT_EQ(reply.finish().error, cut);
}

// Deltas read without a JSON parse must say exactly what the parsed event says;
// any other shape is left to the full parse.
TEST(DeltaEvents, ReadOnlyTheExactShapeAndAgreeWithTheParser) {
  const char* accepted[] = {
      R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"你好"}})",
      R"({"type":"content_block_delta","index":12,"delta":{"type":"thinking_delta","thinking":"a\"b\\c\/d\n\t"}} )",
      R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"k\": [1"}})",
      R"({"type":"content_block_delta","index":3,"delta":{"type":"signature_delta","signature":""}})",
  };
  for (const char* data : accepted) {
    DeltaEvent d;
    // d.text may point into scratch, which must therefore stay alive and unchanged until the
    // comparisons are done.
    std::string scratch;
    ASSERT_TRUE(read_delta_event(data, d, scratch)) << data;
    Json parsed = Json::parse(data);
    const Json& delta = parsed["delta"];
    EXPECT_EQ(d.index, parsed["index"].get<std::uint64_t>());
    EXPECT_EQ(d.type, delta["type"].get<std::string>());
    // The payload key differs by delta type, so the second member is taken instead of a named one.
    // This relies on Json keeping members in written order; sorted keys would put "text" before
    // "type".
    EXPECT_EQ(d.text, delta.items().begin() == delta.items().end() ? "" : (++delta.items().begin()).value().get<std::string>());
  }
  const char* left_to_parser[] = {
      R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"\u00e9"}})",
      R"({"type":"content_block_delta","index":01,"delta":{"type":"text_delta","text":"x"}})",
      R"({"type":"content_block_delta","index":-1,"delta":{"type":"text_delta","text":"x"}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x"}}x)",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x"},"more":1})",
      R"({"index":0,"type":"content_block_delta","delta":{"type":"text_delta","text":"x"}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"citations_delta","text":"x"}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x)",
      "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"a\tb\"}}",
  };
  for (const char* data : left_to_parser) {
    DeltaEvent d;
    std::string scratch;
    EXPECT_FALSE(read_delta_event(data, d, scratch)) << data;
  }
}

TEST(AnthropicErrors, MapToResponsesCodes) {
  // The message outranks the kind: a rate_limit_error mentioning quota becomes insufficient_quota,
  // while "slow down" gives rate_limit_exceeded. Message matching ignores case, as "CONTEXT"
  // shows, but kinds are case-sensitive, so "Rate_Limit_Error" falls through to server_error.
  struct Case {
    const char *kind, *message, *code;
  } cases[] = {
      {"invalid_request_error", "prompt is too long: 210000 tokens > 200000 maximum", "context_length_exceeded"},
      {"invalid_request_error", "Input exceeds the CONTEXT window", "context_length_exceeded"},
      {"rate_limit_error", "Quota exhausted", "insufficient_quota"},
      {"api_error", "账户余额不足", "insufficient_quota"},
      {"invalid_request_error", "bad field", "invalid_request_error"},
      {"authentication_error", "x", "invalid_api_key"},
      {"permission_error", "x", "invalid_api_key"},
      {"overloaded_error", "Overloaded", "server_is_overloaded"},
      {"rate_limit_error", "slow down", "rate_limit_exceeded"},
      {"Rate_Limit_Error", "slow down", "server_error"},
      {"api_error", "", "server_error"},
  };
  for (const auto& c : cases) EXPECT_EQ(map_anthropic_error(c.kind, c.message), c.code) << c.kind << " " << c.message;
}

}  // namespace
}  // namespace zevo
