// FakeBridgePage: plays the bridge page for tests of bridge callers. It adds
// the "bridge" view to a RecordingHost, sends the ready signal, asks for calls
// with bridge_next as the page does, and answers each call from another thread
// through the bridge_reply command, with the payload that the test's handler
// gives (none: no answer).
#pragma once

#include <functional>
#include <memory>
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

class FakeBridgePage {
 public:
  using Handler = std::function<std::optional<Json>(const std::string& op, const Json& args)>;

  // Installs itself on host and makes app use host.
  FakeBridgePage(App& app, RecordingHost& host, Handler handler);
  ~FakeBridgePage();

  // Loads again, as the page does: sends the ready signal and asks for calls,
  // which replaces the ask of any page before.
  void load();
  std::vector<BridgeCallSeen> calls() const;

 private:
  struct Shared;
  static void ask(App& app, std::shared_ptr<Shared> shared);
  static void reply(App& app, std::uint64_t id, Json payload);

  App& app_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace zevo::testing
