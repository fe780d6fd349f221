// The web session: calls into the invisible "bridge" view, whose page script
// (ui/bridge.js) makes the site's account requests with the user's login.
//
// Contract with the shell:
// - The bridge view loads bridge_start_url() and gets bridge_page_script() as
//   a document-start script of its main frame, in the isolated script world
//   kBridgeWorld, so the site's own scripts can neither see nor call it.
// - In that world the view has a script message handler named kBridgeHandler.
//   Each message is an object {cmd, args}; the shell hands it to dispatch()
//   with view "bridge" (only "bridge_reply" and "site_event" are let through).
// - eval_in_view("bridge", ...) evaluates in kBridgeWorld.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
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

// How long a call waits for the page's ready signal, and in which steps.
struct ReadyWait {
  std::chrono::milliseconds limit{25000};
  std::chrono::milliseconds step{80};
};

// Runs operation op with args in the bridge page and waits up to timeout for
// its answer (after the page is ready). Errors: "offline" (the page never
// signalled ready; the view is sent back to its start page), "bridge_missing",
// the view's refusal text, "timeout", "unknown" (a malformed reply), and the
// page's own words ("not_loaded", "unknown_op", "logged_out", "say:...", ...).
// Blocks: run it on the worker pool.
Result<Json> bridge_call(App& app, std::string_view op, const Json& args, std::chrono::milliseconds timeout,
                         ReadyWait wait = {});

// Body of the command bridge_reply: acts only on replies from the bridge view
// that carry this process's nonce. id 0 is the page's ready signal.
void bridge_reply(App& app, std::string_view view, std::uint64_t id, const Json& payload,
                  const std::optional<std::string>& nonce);

// The service site's "/api/status" page, where the bridge view stays.
std::string bridge_start_url();

// A random text made once per process; only the bridge page script knows it.
const std::string& bridge_nonce();

// ui/bridge.js bound to the site origin it may run on, the message handler and
// the nonce. origin defaults to the service site's.
std::string bridge_page_script(const std::optional<std::string>& origin = std::nullopt);

}  // namespace zevo
