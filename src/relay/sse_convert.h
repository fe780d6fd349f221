// SseConverter: turns Anthropic Messages stream events into OpenAI Responses
// frames ("event: …\ndata: …\n\n"), appending them to an output buffer. One
// converter per response; never fails: bad input only yields fewer frames.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "relay/req_convert.h"

namespace zevo {

// A "content_block_delta" event read straight from its data text.
struct DeltaEvent {
  std::uint64_t index = 0;
  std::string_view type;  // "text_delta", "thinking_delta", "signature_delta" or "input_json_delta"
  std::string_view text;  // the delta's text, signature or partial JSON
};

// Reads a delta event of the exact compact shape the service sends, without
// building a JSON value (deltas are most of a stream). False for any other
// text, which is then parsed whole; scratch holds unescaped text.
bool read_delta_event(std::string_view data, DeltaEvent& event, std::string& scratch);

class SseConverter {
 public:
  // id_text: the random part of the response id ("resp_" + id_text).
  SseConverter(std::string model, ToolOrigins tool_origins, CustomTools custom_tools, std::string_view id_text);

  // The opening "response.created" frame.
  void emit_response_created(std::string& out) const;
  // Converts one parsed event (a value from SseSplitter), appending its frames.
  void convert_event(const Json& event, std::string& out);
  // The same for a delta event read with read_delta_event.
  void convert_delta(const DeltaEvent& delta, std::string& out);

  // Set once "response.completed" or "response.failed" has been produced.
  bool finished() const { return finished_; }
  // The "response" object of the "response.completed" event, as JSON text, once produced.
  const std::optional<std::string>& completed_response() const { return completed_; }

  const std::string& response_id() const { return response_id_; }
  std::uint64_t input_tokens() const { return input_tokens_; }
  std::uint64_t cache_read_tokens() const { return cache_read_tokens_; }
  std::uint64_t cache_creation_tokens() const { return cache_creation_tokens_; }
  std::uint64_t output_tokens() const { return output_tokens_; }

 private:
  // A content block that has started and not yet stopped.
  struct OpenBlock {
    enum class Kind { text, reasoning, call, other } kind = Kind::other;
    std::uint64_t output_index = 0;
    std::string item_id;
    std::string text;  // text, or thinking, so far
    std::string signature;
    std::optional<std::string> redacted;  // data of a redacted thinking block
    std::string call_id, name, arguments;
  };
  void block_start(const Json& event, std::string& out);
  void block_delta(const Json& event, std::string& out);
  void block_stop(std::uint64_t index, std::string& out);
  void close_block(OpenBlock& block, std::string& out);
  void finish(std::string& out);
  void fail(const Json& event, std::string& out);
  void map_usage(const Json& usage);
  Json response_object(std::string_view status) const;
  void close_item(std::uint64_t output_index, std::string item, std::string& out);
  Json call_item(const std::string& id, const std::string& call_id, const std::string& name,
                 const std::string& arguments, std::string_view status) const;
  std::string item_id(std::string_view prefix, std::uint64_t n) const;

  std::string response_id_;
  std::string id_core_;  // response_id_ without its leading "resp_"
  std::string model_;
  ToolOrigins tool_origins_;
  CustomTools custom_tools_;
  std::vector<std::string> output_items_;  // as JSON text: each is written again into the final frame
  bool has_message_ = false;
  std::optional<std::string> stop_reason_;
  std::map<std::uint64_t, OpenBlock> blocks_;
  std::uint64_t next_output_index_ = 0;
  std::uint64_t input_tokens_ = 0, cache_read_tokens_ = 0, cache_creation_tokens_ = 0, output_tokens_ = 0;
  bool finished_ = false;
  std::optional<std::string> completed_;
};

// Responses error code for a Messages error kind and message.
std::string map_anthropic_error(std::string_view kind, std::string_view message);

}  // namespace zevo
