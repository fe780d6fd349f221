// The service for the relay targets: a local server in this process that
// answers every request with the answer the current input chose (its status,
// its header lines and its body, often an event stream), so the relay's answer
// roads are reached and no outside host ever is.
#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "fuzz/fuzz_input.h"
#include "relay/state.h"
#include "testing/fake_http_server.h"

namespace zevo::fuzz {

inline constexpr const char* kRelayToken = "fuzztoken0123456";

// The front of an input holds the service's answers: one byte for how many
// (1 + byte % kMaxAnswers), then each answer: one byte for the status, then the
// header lines (separated by "\n") and the body, each ended by a NUL. Status
// bytes below 128 mean 200. The service gives them to its calls in turn; the
// last one answers every later call.
inline constexpr std::size_t kMaxAnswers = 4;

inline std::string service_answer(char status, std::string_view headers, std::string_view body) {
  return status + std::string(headers) + '\0' + std::string(body) + '\0';
}

inline std::string service_answers_input(std::initializer_list<std::string> answers) {
  std::string out(1, static_cast<char>(answers.size() - 1));
  for (const auto& answer : answers) out += answer;
  return out;
}

inline std::string service_answer_input(char status, std::string_view headers, std::string_view body) {
  return service_answers_input({service_answer(status, headers, body)});
}

class FuzzService {
 public:
  static FuzzService& get() {
    static FuzzService service;
    return service;
  }

  // Reads the answers from the front of in, for the calls from now on; returns how many.
  std::size_t answer_from(Input& in) {
    const std::size_t count = 1 + in.below(kMaxAnswers);
    std::vector<std::string> answers;
    for (std::size_t i = 0; i < count; ++i) answers.push_back(read_answer(in));
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
    turn_ = 0;
    return count;
  }

  std::shared_ptr<RelayState> relay_state() {
    return std::make_shared<RelayState>(kRelayToken, 0, relay_http_client(),
                                        RelayBases{server_.url("/v1"), server_.url("")});
  }

 private:
  FuzzService() {
    server_.set_fallback([this](const testing::FakeRequest&, testing::Reply& reply) {
      std::string answer;
      {
        std::lock_guard lock(mutex_);
        if (!answers_.empty()) answer = answers_[std::min(turn_++, answers_.size() - 1)];
      }
      reply.raw(answer);  // the body ends with the connection
    });
  }

  static std::string read_answer(Input& in) {
    static constexpr std::array<int, 16> kStatuses = {100, 101, 201, 204, 206, 304, 400, 401,
                                                       404, 413, 429, 500, 529, 600, 999, 0};
    std::uint8_t b = in.byte();
    int status = b < 128 ? 200 : kStatuses[b % kStatuses.size()];
    std::string head = fmt::format("HTTP/1.1 {} X\r\n", status);
    std::string_view lines = in.field();
    while (!lines.empty()) {
      std::size_t end = lines.find('\n');
      head += std::string(lines.substr(0, end)) + "\r\n";
      lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    }
    return head + "Connection: close\r\n\r\n" + std::string(in.field());
  }

  std::mutex mutex_;
  std::vector<std::string> answers_;
  std::size_t turn_ = 0;
  testing::FakeHttpServer server_;
};

}  // namespace zevo::fuzz
