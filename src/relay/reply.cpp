/*
 * Turns the service's event stream into frames for the client while filling in the request's
 * record. Bytes pass through UTF-8 repair and the event splitter to the converter, whose frames
 * gather in out_ until send_held() writes them. The converter decides when the response is
 * finished; finish() then takes the token counts from it.
 */
#include "relay/reply.h"

#include <utility>

#include "core/json_limited.h"
#include "core/text.h"

namespace zevo {
namespace {

constexpr std::size_t kErrorChars = 160;

}  // namespace

SseReply::SseReply(SseConverter converter, RelayRecord record, std::chrono::steady_clock::time_point start)
    : converter_(std::move(converter)), record_(std::move(record)), start_(start) {}

std::string SseReply::opening() const {
  std::string out;
  converter_.emit_response_created(out);
  return out;
}

bool SseReply::feed(std::string_view bytes, std::string& out) {
  if (converter_.finished()) return false;
  text_.clear();
  utf8_.push(bytes, text_);
  splitter_.append(text_);
  std::string_view data;
  while (!converter_.finished() && splitter_.next_data(data)) {
    // Deltas take a short way through the reused delta_ and scratch_; whatever read_delta_event
    // declines is parsed as JSON below.
    if (read_delta_event(data, delta_, scratch_)) {
      if (!record_.first_ms) record_.first_ms = ms_since(start_);
      converter_.convert_delta(delta_, out);
      continue;
    }
    event_ = parse_json_limited(data);
    // Data that does not parse is skipped, and the stream goes on.
    if (event_.is_discarded()) continue;
    const auto* type = event_.is_object() && event_.contains("type") && event_["type"].is_string()
                           ? &event_["type"].get_ref<const std::string&>()
                           : nullptr;
    // A delta the short way declined still has to set first_ms, and only the first one counts.
    if (type && *type == "content_block_delta" && !record_.first_ms) record_.first_ms = ms_since(start_);
    if (type && *type == "error") {
      static const auto kMessage = Json::json_pointer("/error/message");
      record_.error = event_.contains(kMessage) && event_.at(kMessage).is_string()
                          ? std::optional<std::string>(first_chars(event_.at(kMessage).get_ref<const std::string&>(), kErrorChars))
                          : std::nullopt;
    }
    // An error event is recorded above and still goes to the converter like the others.
    converter_.convert_event(event_, out);
  }
  return !converter_.finished();
}

bool SseReply::hold(std::string_view bytes) {
  out_.reserve(out_.size() + 2 * bytes.size());  // converted frames are longer than the events they come from
  return feed(bytes, out_);
}

bool SseReply::send_held(ChunkSink& sink) {
  if (client_gone_) return false;
  // With nothing held, this succeeds without touching the sink. The exchange empties out_ before
  // the write, so a failed chunk is not sent again.
  if (out_.empty() || sink.send(std::exchange(out_, {}))) return true;
  client_gone_ = true;
  return false;
}

// The break-off text replaces an error recorded earlier from the stream if the converter has not
// finished by now. Status is 200 even then, so error alone tells the two outcomes apart.
RelayRecord SseReply::finish() {
  // An answer that stopped short while the client still waited is a failure, not a success.
  if (!converter_.finished() && !client_gone_) record_.error = "中途断了";
  record_.status = 200;
  record_.input = converter_.input_tokens();
  record_.cache_read = converter_.cache_read_tokens();
  record_.cache_write = converter_.cache_creation_tokens();
  record_.output = converter_.output_tokens();
  record_.total_ms = ms_since(start_);
  return record_;
}

}  // namespace zevo
