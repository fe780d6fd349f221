// A Responses request body through the relay's handler: read, checked,
// converted to a Messages request and sent to a service whose answers the input
// chose (in front of the body), then that answer converted or passed on. The
// body goes through once for each answer, on the same relay state, so a call
// meets what the calls before it left behind. Every request gets exactly one
// answer, and a whole one is JSON.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "fuzz/relay_upstream.h"
#include "relay/handler.h"

namespace {

struct Sink : zevo::ChunkSink {
  bool send(std::string) override { return true; }
};

// Records the answer and fails on a second one.
struct Responder : zevo::RelayResponder {
  int answers = 0;
  bool streaming = false;
  Sink sink;
  void send_plain(unsigned, std::string_view, std::string body) override {
    answered();
    if (!zevo::Json::accept(body)) fail("a whole answer that is not JSON");
  }
  zevo::ChunkSink& begin_stream(unsigned, std::string_view) override {
    answered();
    streaming = true;
    return sink;
  }
  void end_stream() override {
    if (!streaming) fail("a stream ended that never began");
    streaming = false;
  }
  void break_stream() override { end_stream(); }
  void answered() {
    if (++answers > 1) fail("two answers to one request");
  }
  [[noreturn]] static void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto state = zevo::fuzz::FuzzService::get().relay_state();
  zevo::fuzz::Input in(data, size);
  const std::size_t answers = zevo::fuzz::FuzzService::get().answer_from(in);
  const std::string body(in.rest());
  for (std::size_t i = 0; i < answers; ++i) {
    zevo::RelayRequest request{"POST", std::string("/") + zevo::fuzz::kRelayToken + "/v1/responses",
                               {{"Content-Type", "application/json"}}, body};
    Responder out;
    zevo::relay_handle_request(request, *state, out);
    if (out.answers != 1 || out.streaming) Responder::fail("a request left without a finished answer");
  }
  return 0;
}
