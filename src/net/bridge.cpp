/*
 * Carries calls from blocked worker threads to the bridge page and brings the answers back.
 * bridge_call stores a promise under a new id in bridge_pending, queues the call in bridge_outbox
 * and waits on the future. hand_over gives the queue to the page's waiting ask once the page is
 * ready, and bridge_reply fulfils the promise. A reply, a time-out and a leaving page can compete
 * for the same call, and take_slot lets one of them have it. Callbacks and promises are completed
 * after with() has returned.
 */
#include "net/bridge.h"

#include <sodium.h>

#include <thread>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/host.h"
#include "app/manifest.h"
#include "core/build_settings.h"
#include "core/embedded.h"
#include "core/js_literal.h"
#include "net/bridge_reply_head.h"

namespace zevo {
namespace {

using Clock = std::chrono::steady_clock;

// Finds and removes the slot in one step, so whoever gets it is the only one to answer. A reply
// that comes after the time-out finds nothing and is dropped.
std::shared_ptr<BridgeSlot> take_slot(App& app, std::uint64_t id) {
  return app.state.bridge_pending.with([id](auto& pending) -> std::shared_ptr<BridgeSlot> {
    auto it = pending.find(id);
    if (it == pending.end()) return nullptr;
    auto slot = std::move(it->second);
    pending.erase(it);
    return slot;
  });
}

// The sizes are compared first because sodium_memcmp reads mine.size() bytes from both sides. Its
// running time does not depend on where the texts differ.
bool nonce_ok(const std::optional<std::string>& nonce) {
  const std::string& mine = bridge_nonce();
  return nonce && nonce->size() == mine.size() && sodium_memcmp(nonce->data(), mine.data(), mine.size()) == 0;
}

template <class F>
decltype(auto) with_outbox(App& app, F&& fn) {
  return app.state.bridge_outbox.with([&](std::shared_ptr<BridgeOutbox>& box) -> decltype(auto) {
    // Made on first use, so fn gets a reference and needs no null test.
    if (!box) box = std::make_shared<BridgeOutbox>();
    return std::forward<F>(fn)(*box);
  });
}

// Puts next (none: nothing) in place of the ask that waits, which is let go
// with "replaced".
void replace_ask(App& app, std::function<void(Result<Json>)> next) {
  // Moved out and called only after with_outbox returns, so the callback doesn't run while the
  // outbox is in use.
  std::function<void(Result<Json>)> replaced;
  with_outbox(app, [&](BridgeOutbox& box) { replaced = std::exchange(box.waiting, std::move(next)); });
  if (replaced) replaced(fail("replaced"));
}

// Hands the queued calls to the waiting ask, when there are both and the
// page is ready: an ask made while the page is going away is the old
// document's.
void hand_over(App& app) {
  std::function<void(Result<Json>)> reply;
  Json calls = Json::array();
  with_outbox(app, [&](BridgeOutbox& box) {
    // Tested in the same step that empties the queue, so two threads can't hand out the same
    // calls.
    if (!box.waiting || box.calls.empty() || !app.state.bridge_ready.load()) return;
    reply = std::exchange(box.waiting, nullptr);
    for (auto& call : box.calls) {
      // Remembered so that bridge_page_leaving can fail these calls if the page goes before it
      // answers.
      box.handed.insert(call.value("id", std::uint64_t{0}));
      calls.push_back(std::move(call));
    }
    box.calls.clear();
  });
  if (reply) reply(std::move(calls));
}

// A call that timed out is not handed to the page afterwards.
void withdraw(App& app, std::uint64_t id) {
  with_outbox(app, [id](BridgeOutbox& box) {
    // The call may still be queued or already be with the page. In the second case only its id is
    // forgotten; the page may still carry it out.
    std::erase_if(box.calls, [id](const Json& call) { return call.value("id", std::uint64_t{0}) == id; });
    box.handed.erase(id);
  });
}

Result<Json> decode_reply(const Json& payload) {
  if (payload.is_object()) {
    // "ok" is looked at first and may hold any value, null too. A payload that is no object ends
    // as "unknown".
    if (auto it = payload.find("ok"); it != payload.end()) return *it;
    if (auto it = payload.find("error"); it != payload.end() && it->is_string()) return fail(it->get<std::string>());
  }
  return fail("unknown");
}

// Polls the flag, and returns at once when it is already set. This wait has its own limit and is
// not taken from the call's timeout.
bool wait_ready(App& app, const ReadyWait& wait) {
  auto start = Clock::now();
  while (!app.state.bridge_ready.load()) {
    if (app.stopping() || Clock::now() - start > wait.limit) return false;
    std::this_thread::sleep_for(wait.step);
  }
  return true;
}

// Waits for the answer in steps, so that shutdown ends the wait too.
bool wait_answer(App& app, std::future<Json>& answer, std::chrono::milliseconds timeout,
                 std::chrono::milliseconds step) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    // The last wait is cut to what remains: 200 ms in steps of 80 ms gives about 80, 80 and 40. A
    // value below zero makes wait_for return at once.
    const auto left = end - Clock::now();
    if (answer.wait_for(std::min<Clock::duration>(left, step)) == std::future_status::ready) return true;
    if (app.stopping() || Clock::now() >= end) return false;
  }
}

}  // namespace

Result<Json> bridge_call(App& app, std::string_view op, const Json& args, std::chrono::milliseconds timeout,
                         ReadyWait wait) {
  Host* host = app.host();
  if (!wait_ready(app, wait)) {
    // Loading the start page again gives later calls a chance of a ready signal; this call fails
    // all the same.
    if (host && host->has_view(kBridgeView)) (void)host->navigate_view(kBridgeView, bridge_start_url());
    return fail("offline");
  }
  std::uint64_t id = ++app.state.bridge_seq;
  auto slot = std::make_shared<BridgeSlot>();
  auto answer = slot->reply.get_future();
  // Stored before the call is queued, because the page may answer before this thread begins to
  // wait.
  app.state.bridge_pending.with([&](auto& pending) { pending[id] = slot; });
  slot.reset();  // the map holds the only sending end
  if (!host || !host->has_view(kBridgeView)) {
    take_slot(app, id);
    return fail("bridge_missing");
  }
  with_outbox(app, [&](BridgeOutbox& box) {
    box.calls.push_back(Json{{"id", id}, {"op", std::string(op)}, {"args", args}});
  });
  hand_over(app);
  if (!wait_answer(app, answer, timeout, wait.step)) {
    // Dropping the slot makes a late reply harmless, and withdrawing the call keeps it from a page
    // that asks later.
    take_slot(app, id);
    withdraw(app, id);
    return fail("timeout");
  }
  try {
    // If the slot was destroyed without a value, the future still counts as ready and get()
    // throws.
    return decode_reply(answer.get());
  } catch (const std::future_error&) {  // the slot went away without a value
    return fail("timeout");
  }
}

void bridge_reply(App& app, std::string_view view, std::uint64_t id, const Json& payload,
                  const std::optional<std::string>& nonce) {
  if (view != kBridgeView || !nonce_ok(nonce)) return;
  if (id == 0) {
    // A page that signals ready is a new document, which asks next: an ask
    // still waiting is the last document's, and calls handed to it are lost.
    replace_ask(app, nullptr);
    // Set inside with_outbox, in step with hand_over's test of the flag. Queued calls are not
    // handed over here, since the ask was just let go; they go out with the new document's
    // bridge_next.
    with_outbox(app, [&](BridgeOutbox&) { app.state.bridge_ready.store(true); });
    return;
  }
  with_outbox(app, [id](BridgeOutbox& box) { box.handed.erase(id); });
  if (auto slot = take_slot(app, id)) {
    try {
      slot->reply.set_value(payload);
    } catch (const std::future_error&) {
    }
  }
}

void bridge_page_leaving(App& app) {
  std::function<void(Result<Json>)> ask;
  std::set<std::uint64_t> handed;
  // All three change in one step, so hand_over can't give calls to the old ask after the flag has
  // fallen. box.calls is left alone for the next document.
  with_outbox(app, [&](BridgeOutbox& box) {
    app.state.bridge_ready.store(false);
    ask = std::exchange(box.waiting, nullptr);
    handed = std::exchange(box.handed, {});
  });
  if (ask) ask(fail("replaced"));
  for (std::uint64_t id : handed) {
    if (auto slot = take_slot(app, id)) {
      try {
        // Has the shape of a page's reply, so decode_reply turns it into the error "offline" for
        // the waiting caller.
        slot->reply.set_value(Json{{"error", "offline"}});
      } catch (const std::future_error&) {
      }
    }
  }
}

void bridge_unreadable_reply(App& app, std::string_view view, std::string_view text) {
  auto head = read_bridge_reply_head(text);
  // Id 0 is left out, or an unreadable message would count as the ready signal. The null payload
  // is what decode_reply turns into "unknown".
  if (head && head->id != 0) bridge_reply(app, view, head->id, Json(), head->nonce);
}

void bridge_next(App& app, std::string_view view, const std::optional<std::string>& nonce,
                 std::function<void(Result<Json>)> reply) {
  if (view != kBridgeView || !nonce_ok(nonce)) {
    // A refused ask is answered at once, so it is not left held.
    reply(fail("refused"));
    return;
  }
  // The ask is stored first, so that hand_over finds it and can answer at once with calls queued
  // earlier. If the page is not ready, the ask stays in the outbox.
  replace_ask(app, std::move(reply));
  hand_over(app);
}

std::string bridge_start_url() { return service_site_origin() + "/api/status"; }

const std::string& bridge_nonce() {
  // Built once even when threads race for it, as C++ guarantees for a local static. The 24 random
  // bytes become 48 hex digits, and the buffer has one more place for the closing zero.
  static const std::string nonce = [] {
    if (sodium_init() < 0) std::abort();
    unsigned char bytes[24];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return std::string(hex);
  }();
  return nonce;
}

std::string bridge_page_script(const std::optional<std::string>& origin) {
  Json config = {{"origin", origin.value_or(service_site_origin())},
                 {"handler", std::string(kBridgeHandler)},
                 {"nonce", bridge_nonce()}};
  std::string_view body = embedded_file("bridge.js").value_or("(function () {})");
  return fmt::format("{}\n({});\n", body, js_literal(config));
}

}  // namespace zevo
