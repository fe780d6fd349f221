// Reply pumps: the tasks that read the service's answer body and feed the
// client's reply channel. Written against two small interfaces so that the
// server decides how chunks travel (threads, channels, sockets).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "relay/record.h"
#include "relay/sse_convert.h"
#include "relay/sse_split.h"

namespace zevo {

// The upstream answer's body, one chunk at a time.
class ChunkSource {
 public:
  enum class Read { chunk, end, failed };
  virtual ~ChunkSource() = default;
  // Waits for the next piece of the body and stores it in chunk.
  virtual Read next(std::string& chunk) = 0;
};

// The sending end of a bounded reply channel.
class ChunkSink {
 public:
  virtual ~ChunkSink() = default;
  // Waits for room; false once the receiving end is gone (the client left).
  virtual bool send(std::string chunk) = 0;
};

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
  // feed() and send what it wrote in one chunk. False when reading should
  // stop: the response is complete, or the client has gone (see client_gone).
  // Fits a streaming HTTP client's chunk callback as it is.
  bool deliver(std::string_view bytes, ChunkSink& sink);
  // The client went away: what is missing is its doing, not the service's.
  void client_gone() { client_gone_ = true; }
  // Fills status, usage and duration and returns the record to push. A body
  // that ended (or failed) before the response was complete, while the client
  // was still there, is recorded as "中途断了".
  RelayRecord finish();

  bool finished() const { return converter_.finished(); }
  // The data of the "response.completed" event, once produced.
  const std::optional<Json>& final_event() const { return converter_.completed_event(); }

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

// Runs the converted road to its end with blocking reads and sends; pushes the
// record to ring and returns the last "response.completed" data, if any. The
// caller drops the sink afterwards, which ends the reply body.
std::optional<Json> relay_sse_forward(SseConverter converter, ChunkSource& upstream, RelayRecord record,
                                      std::chrono::steady_clock::time_point start, RecordRing& ring,
                                      ChunkSink& sink);

// Copies the body unchanged until it ends, fails, or the client leaves.
void relay_forward_pump(ChunkSource& upstream, ChunkSink& sink);

}  // namespace zevo
