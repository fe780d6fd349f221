#include "testing/fake_bridge_page.h"

#include "app/router.h"
#include "net/account_commands.h"
#include "net/bridge.h"

namespace zevo::testing {

std::optional<BridgeCallSeen> parse_bridge_call(const std::string& script) {
  static constexpr std::string_view kRun = "window.__zevoBridge.run(";
  static constexpr std::string_view kEnd = ") : window.webkit";
  auto start = script.find(kRun);
  auto end = script.rfind(kEnd);
  if (start == std::string::npos || end == std::string::npos || end < start) return std::nullopt;
  start += kRun.size();
  // "id, op, args" reads as a JSON array once bracketed.
  Json parts = Json::parse("[" + script.substr(start, end - start) + "]", nullptr, false);
  if (!parts.is_array() || parts.size() != 3 || !parts[0].is_number_unsigned() || !parts[1].is_string()) {
    return std::nullopt;
  }
  return BridgeCallSeen{parts[0].get<std::uint64_t>(), parts[1].get<std::string>(), parts[2]};
}

FakeBridgePage::FakeBridgePage(App& app, RecordingHost& host, Handler handler)
    : app_(app), handler_(std::move(handler)) {
  if (!app.commands.find("bridge_reply")) register_account_commands(app.commands);
  app.set_host(&host);
  host.add_view(std::string(kBridgeView));
  host.on_eval([this](std::string_view label, const std::string& script) -> Status {
    auto call = parse_bridge_call(script);
    if (label != kBridgeView || !call) return {};
    std::lock_guard lock(mutex_);
    calls_.push_back(*call);
    threads_.emplace_back([this, call = *call] {
      if (auto payload = handler_(call.op, call.args)) reply(call.id, std::move(*payload));
    });
    return {};
  });
  signal_ready();
}

FakeBridgePage::~FakeBridgePage() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

void FakeBridgePage::signal_ready() { reply(0, Json{{"ready", true}}); }

std::vector<BridgeCallSeen> FakeBridgePage::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeBridgePage::reply(std::uint64_t id, Json payload) {
  Json args = {{"id", id}, {"payload", std::move(payload)}, {"nonce", bridge_nonce()}};
  dispatch(app_, Invocation{"bridge_reply", std::move(args), std::string(kBridgeView), [](Result<Json>) {}});
}

}  // namespace zevo::testing
