#include "testing/fake_bridge_page.h"

#include "app/router.h"
#include "net/account_commands.h"
#include "net/bridge.h"

namespace zevo::testing {

// Lives as long as the page's last ask, which the app may hold after the
// page is gone.
struct FakeBridgePage::Shared {
  Handler handler;
  mutable std::mutex mutex;
  bool gone = false;
  std::vector<BridgeCallSeen> calls;
  std::vector<std::thread> threads;
};

FakeBridgePage::FakeBridgePage(App& app, RecordingHost& host, Handler handler)
    : app_(app), shared_(std::make_shared<Shared>()) {
  shared_->handler = std::move(handler);
  if (!app.commands.find("bridge_reply")) register_account_commands(app.commands);
  app.set_host(&host);
  host.add_view(std::string(kBridgeView));
  load();
}

FakeBridgePage::~FakeBridgePage() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->gone = true;
    threads.swap(shared_->threads);
  }
  for (auto& t : threads) t.join();
}

void FakeBridgePage::load() {
  reply(app_, 0, Json{{"ready", true}});
  ask(app_, shared_);
}

std::vector<BridgeCallSeen> FakeBridgePage::calls() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->calls;
}

void FakeBridgePage::ask(App& app, std::shared_ptr<Shared> shared) {
  auto answered = [&app, shared](Result<Json> answer) {
    if (!answer || !answer->is_array()) return;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->gone) return;
      for (const Json& c : *answer) {
        BridgeCallSeen call{c.at("id").get<std::uint64_t>(), c.at("op").get<std::string>(), c.at("args")};
        shared->calls.push_back(call);
        shared->threads.emplace_back([&app, shared, call] {
          if (auto payload = shared->handler(call.op, call.args)) reply(app, call.id, std::move(*payload));
        });
      }
    }
    ask(app, shared);
  };
  dispatch(app, Invocation{"bridge_next", Json{{"nonce", bridge_nonce()}}, std::string(kBridgeView), answered});
}

void FakeBridgePage::reply(App& app, std::uint64_t id, Json payload) {
  Json args = {{"id", id}, {"payload", std::move(payload)}, {"nonce", bridge_nonce()}};
  dispatch(app, Invocation{"bridge_reply", std::move(args), std::string(kBridgeView), [](Result<Json>) {}});
}

}  // namespace zevo::testing
