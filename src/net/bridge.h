// The web session: calls into the invisible "bridge" view, whose page script
// (ui/bridge.js) makes the site's account requests with the user's login.
//
// Contract with the shell:
// - The bridge view loads bridge_start_url() and gets bridge_page_script() as
//   a document-start script of its main frame, in the isolated script world
//   kBridgeWorld, so the site's own scripts can neither see nor call it.
// - In that world the view has a script message handler named kBridgeHandler.
//   Each message is an object {cmd, args}; the shell hands it to dispatch()
//   with view "bridge" (only "bridge_reply", "bridge_next" and "site_event"
//   are let through).
// - The app never runs a script in the bridge page: WebKit would run it, and
//   whatever the page hangs on it, as the user's gesture. The page asks for
//   its calls with bridge_next, which the app holds until there are some.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace zevo {

class App;

inline constexpr std::string_view kBridgeView = "bridge";
inline constexpr std::string_view kBridgeWorld = "zevo-bridge";
inline constexpr std::string_view kBridgeHandler = "zevoBridge";

// The one-shot reply slot of a pending call (AppState::bridge_pending).
struct BridgeSlot {
  std::promise<Json> reply;
};

// The calls not yet handed to the page, and the page's ask that waits for
// them (AppState::bridge_outbox).
struct BridgeOutbox {
  std::deque<Json> calls;  // {id, op, args}, oldest first
  std::function<void(Result<Json>)> waiting;
  std::set<std::uint64_t> handed;  // handed to the page, not yet answered
};

// How long a call waits for the page's ready signal, and in which steps.
struct ReadyWait {
  std::chrono::milliseconds limit{25000};
  std::chrono::milliseconds step{80};
};

// Runs operation op with args in the bridge page and waits up to timeout for
// its answer (after the page is ready). Errors: "offline" (the page never
// signalled ready; the view is sent back to its start page), "bridge_missing",
// "timeout" (no answer, the page's ask included), "unknown" (a malformed
// reply), and the page's own words ("unknown_op", "logged_out", "say:...").
// Blocks: run it on the worker pool.
Result<Json> bridge_call(App& app, std::string_view op, const Json& args, std::chrono::milliseconds timeout,
                         ReadyWait wait = {});

// Body of the command bridge_reply: acts only on replies from the bridge view
// that carry this process's nonce. id 0 is the page's ready signal, which also
// lets go of an ask still waiting from the document before.
void bridge_reply(App& app, std::string_view view, std::uint64_t id, const Json& payload,
                  const std::optional<std::string>& nonce);

// The bridge page is going away: a new load of its main frame has started,
// or its web process ended. The bridge is not ready until the next document
// says so; calls not yet handed wait for that document, and calls handed to
// the old one answer "offline" at once (never sent again: they may have
// reached the site). The old document's ask is let go.
void bridge_page_leaving(App& app);

// For a message of the bridge view whose text cannot be read (a payload
// nested too deeply): the call named in its head answers at once with
// "unknown" instead of waiting for its time-out. Needs the nonce, as a reply.
void bridge_unreadable_reply(App& app, std::string_view view, std::string_view text);

// Body of the command bridge_next, the bridge page's ask for calls: answers
// the calls not yet handed, as [{id, op, args}], at once when there are any,
// else when the next call comes. Only the bridge view, with this process's
// nonce. An ask that waits is let go with "replaced" when another comes: a
// page asks with one at a time, so that one is from a page since replaced.
void bridge_next(App& app, std::string_view view, const std::optional<std::string>& nonce,
                 std::function<void(Result<Json>)> reply);

// The service site's "/api/status" page, where the bridge view stays.
std::string bridge_start_url();

// A random text made once per process; only the bridge page script knows it.
const std::string& bridge_nonce();

// ui/bridge.js bound to the site origin it may run on, the message handler and
// the nonce. origin defaults to the service site's.
std::string bridge_page_script(const std::optional<std::string>& origin = std::nullopt);

}  // namespace zevo
