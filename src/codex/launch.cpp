/*
 * Decides from Codex's configuration whether it may be opened, then polls until its window shows
 * and sends each phase to the main window. open_codex answers at once: it raises codex_launching
 * and posts codex_launch_wait, which lowers the flag when follow_launch returns. Quitting instead
 * polls on the calling thread.
 */
#include "codex/launch.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/events.h"
#include "app/log.h"
#include "app/switches.h"
#include "codex/config.h"
#include "codex/detect.h"
#include "core/build_settings.h"
#include "platform/running_apps.h"
#include "platform/window_list.h"

namespace zevo {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

Json state_answer(std::string_view state) {
  Json out = Json::object();
  out["state"] = state;
  return out;
}

// Whether the process shows its main window; none when the system gives no
// window list (no lister, as on Linux).
std::optional<bool> has_main_window(pid_t pid) {
  auto windows = on_screen_windows();
  if (!windows) return std::nullopt;
  // An empty list gives false, not none, so the caller keeps waiting for a window.
  return std::ranges::any_of(*windows, [pid](const ScreenWindow& w) {
    return w.owner_pid == pid && w.layer == 0 && w.width >= 300 && w.height >= 200;
  });
}

// Blocks until the window shows, opening fails or the time runs out; each of these ends emits one
// final phase. The developer simulation starts nothing and only plays the phases.
void follow_launch(App& app, Clock::time_point start) {
  if (dev_no_launch()) {
    std::this_thread::sleep_for(500ms);
    emit_launch_state(app, start, "process");
    std::this_thread::sleep_for(300ms);
    emit_launch_state(app, start, "window");
    return;
  }
  if (auto opened = open_codex_app(); !opened) {
    log_error(app, fmt::format("打开 Codex：{}", opened.error()));
    emit_launch_state(app, start, "error");
    return;
  }
  bool process_seen = false, slow_sent = false;
  for (;;) {
    // The pid is looked up on each pass, so a Codex that restarts under a new pid is still
    // followed, without a second "process".
    if (auto pid = codex_pid()) {
      if (!process_seen) emit_launch_state(app, start, "process");
      process_seen = true;
      // Without a window list a running process is as opened as can be told.
      if (has_main_window(*pid).value_or(true)) {
        emit_launch_state(app, start, "window");
        return;
      }
    }
    auto elapsed = Clock::now() - start;
    // "slow" does not end the wait. Both limits are tested after the window, so a window found on
    // a pass beyond 60 s still counts as opened.
    if (elapsed > 8s && !slow_sent) {
      emit_launch_state(app, start, "slow");
      slow_sent = true;
    }
    if (elapsed > 60s) {
      log_error(app, "打开 Codex：等了一分钟窗口还没出来");
      emit_launch_state(app, start, "timeout");
      return;
    }
    std::this_thread::sleep_for(120ms);
  }
}

}  // namespace

void emit_launch_state(App& app, Clock::time_point start, std::string_view phase) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  Json payload = Json::object();
  payload["phase"] = phase;
  // Clamped before the cast: a start later than now would otherwise become a huge unsigned number.
  payload["ms"] = static_cast<std::uint64_t>(ms < 0 ? 0 : ms);
  emit_to_main(app, "launch", payload);
}

Result<Json> open_codex(App& app) {
  auto home = codex_home();
  if (!home || !codex_app_info().installed) return state_answer("no_codex");
  auto state = read_codex_config_state(*home, kServiceDomain);
  if (!state) return fail(state.error());
  // A lock comes first: even a configuration linked to the service answers "other" when a managed
  // file locks it.
  if (!state->locked_by && state->linked != CodexProviderKind::other) {
    if (state->linked != CodexProviderKind::zevo) return state_answer("needs_setup");
    // exchange returns the old value, so only the call that turns false into true posts a wait; a
    // later one still answers "launching". The task holds app by reference, so app must outlive
    // it.
    if (!app.state.codex_launching.exchange(true)) app.post([&app] { codex_launch_wait(app); });
    return state_answer("launching");
  }
  Json out = state_answer("other");
  out["host"] = state->host ? Json(*state->host) : Json(nullptr);
  out["locked"] = state->locked_by.has_value();
  return out;
}

void codex_launch_wait(App& app) {
  const auto start = Clock::now();
  emit_launch_state(app, start, "starting");
  follow_launch(app, start);
  // Lowered after the final event, so the next launch's "starting" cannot come between this
  // launch's phases.
  app.state.codex_launching.store(false);
}

bool quit_codex_app(App&) {
  if (dev_no_launch() || !codex_pid()) return true;
  // The result is ignored because the polls below decide: 80 rounds of 100 ms, about 8 s.
  for (pid_t pid : running_apps_with_bundle_id(kCodexBundleId)) (void)terminate_app(pid);
  for (int i = 0; i < 80; ++i) {
    if (!codex_pid()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

bool tray_open_codex(App& app) {
  auto answer = open_codex(app);
  // An error counts as not launched, like each state other than "launching".
  return !(answer && answer->is_object() && answer->value("state", "") == "launching");
}

}  // namespace zevo
