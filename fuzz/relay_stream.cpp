// The service's Messages event stream through the converted road's reply,
// cut into chunks at places the input chooses: what comes out may not depend
// on where the reads split the bytes, and every frame carries JSON data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_input.h"
#include "relay/reply.h"

namespace {

struct Outcome {
  std::string frames;
  zevo::RelayRecord record;
  std::optional<std::string> final_response;
};

// Feeds bytes in chunks whose sizes come from seed (0: all at once).
Outcome run(std::string_view bytes, unsigned seed) {
  zevo::ToolOrigins origins{{"mcp__files__read", {"mcp__files__", "read"}}};
  zevo::CustomTools custom{"apply_patch"};
  zevo::RelayRecord record;
  record.model = "claude-sonnet-4-6";
  zevo::SseReply reply(zevo::SseConverter(record.model, origins, custom, "0123456789ab"), record,
                       std::chrono::steady_clock::now());
  Outcome out;
  out.frames = reply.opening();
  std::minstd_rand rng(seed);
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t step = seed == 0 ? bytes.size() : 1 + rng() % (1 + seed % 97);
    if (!reply.feed(bytes.substr(at, step), out.frames)) break;
    at += step;
  }
  out.record = reply.finish();
  out.final_response = reply.final_response();
  return out;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void check_frames(std::string_view frames) {
  while (!frames.empty()) {
    std::size_t end = frames.find("\n\n");
    if (end == std::string_view::npos || !frames.starts_with("event: ")) fail("a frame that is cut off");
    std::string_view frame = frames.substr(0, end);
    std::size_t data = frame.find("\ndata: ");
    if (data == std::string_view::npos || !zevo::Json::accept(frame.substr(data + 7))) fail("frame data is not JSON");
    frames.remove_prefix(end + 2);
  }
}

bool same_record(const zevo::RelayRecord& a, const zevo::RelayRecord& b) {
  return a.status == b.status && a.error == b.error && a.input == b.input && a.cache_read == b.cache_read &&
         a.cache_write == b.cache_write && a.output == b.output && a.first_ms.has_value() == b.first_ms.has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zevo::fuzz::Input in(data, size);
  unsigned seed = 1 + in.byte();
  std::string_view bytes = in.rest();
  Outcome whole = run(bytes, 0);
  Outcome split = run(bytes, seed);
  check_frames(whole.frames);
  if (whole.frames != split.frames) fail("the frames depend on where the stream was split");
  if (!same_record(whole.record, split.record)) fail("the record depends on where the stream was split");
  if (whole.final_response != split.final_response) fail("the final answer depends on where the stream was split");
  return 0;
}
