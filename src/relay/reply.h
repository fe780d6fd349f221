// The converted road's answer: the service's event stream, fed chunk by chunk
// as the HTTP client hands it over, becomes Responses frames for the client.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "relay/record.h"
#include "relay/sse_convert.h"
#include "relay/sse_split.h"

namespace zevo {

// Where the answer's body goes: the client's connection.
class ChunkSink {
 public:
  virtual ~ChunkSink() = default;
  // Waits until the chunk is written; false once the client has gone.
  virtual bool send(std::string chunk) = 0;
};

// What a streamed answer holds back at most before it writes. The HTTP
// client goes on reading while the service has more ready (up to a hundred
// reads of 16 KiB), so "after each read" alone would hold a fast service's
// whole answer.
inline constexpr std::size_t kHeldBytesAtMost = std::size_t{64} << 10;

// The converted road for one answer, as a state machine the caller drives:
// feed it the body's chunks as they come and send what it writes to out.
class SseReply {
 public:
  SseReply(SseConverter converter, RelayRecord record, std::chrono::steady_clock::time_point start);

  // The "response.created" frame that goes out before anything is read.
  std::string opening() const;
  // Converts one chunk of the body; appends frames to out. Returns false when
  // the response is complete (or failed) and nothing more needs reading.
  bool feed(std::string_view bytes, std::string& out);
  // feed() into frames held back until send_held(): an HTTP client hands over
  // what one read brought in several pieces, and one write for all of them
  // costs the client's machine less than one per piece.
  bool hold(std::string_view bytes);
  // Sends the frames held so far in one chunk; false once the client has gone.
  bool send_held(ChunkSink& sink);
  std::size_t held_bytes() const { return out_.size(); }
  // The client went away: what is missing is its doing, not the service's.
  void client_gone() { client_gone_ = true; }
  // Fills status, usage and duration and returns the record to push. A body
  // that ended (or failed) before the response was complete, while the client
  // was still there, is recorded as "中途断了"; why the client went is the
  // connection's to say.
  RelayRecord finish();

  bool finished() const { return converter_.finished(); }
  // The "response" of the "response.completed" event as JSON text, once produced.
  const std::optional<std::string>& final_response() const { return converter_.completed_response(); }

 private:
  SseConverter converter_;
  RelayRecord record_;
  std::chrono::steady_clock::time_point start_;
  Utf8Repair utf8_;
  SseSplitter splitter_;
  std::string text_;
  std::string out_;
  std::string scratch_;
  DeltaEvent delta_;
  Json event_;
  bool client_gone_ = false;
};

}  // namespace zevo
