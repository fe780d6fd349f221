// FakeBridgePage: plays the bridge page for tests of bridge callers. It adds
// the "bridge" view to a RecordingHost, sends the ready signal, and answers
// each evaluated call from another thread through the bridge_reply command,
// with the payload that the test's handler gives (none: no answer).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "testing/recording_host.h"

namespace zevo::testing {

struct BridgeCallSeen {
  std::uint64_t id = 0;
  std::string op;
  Json args;
};

// The id, operation and arguments of a call script; none for another script.
std::optional<BridgeCallSeen> parse_bridge_call(const std::string& script);

class FakeBridgePage {
 public:
  using Handler = std::function<std::optional<Json>(const std::string& op, const Json& args)>;

  // Installs itself on host and makes app use host.
  FakeBridgePage(App& app, RecordingHost& host, Handler handler);
  ~FakeBridgePage();

  // Sends the ready signal through the command, as the page does on load.
  void signal_ready();
  std::vector<BridgeCallSeen> calls() const;

 private:
  void reply(std::uint64_t id, Json payload);

  App& app_;
  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<BridgeCallSeen> calls_;
  std::vector<std::thread> threads_;
};

}  // namespace zevo::testing
