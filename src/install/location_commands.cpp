/*
 * Answers where the app lives and moves it into an Applications folder. A move passes its guards,
 * copies the bundle, finds the program inside the new copy, starts it and only then schedules the
 * end of this process. The moving and launching functions come in with the request, so the same
 * path runs with others in their place.
 */
#include "install/location_commands.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/host.h"
#include "app/log.h"
#include "app/switches.h"
#include "core/text.h"
#include "install/move_app.h"
#include "platform/app_bundle.h"
#include "platform/launch.h"

namespace zevo {
namespace {

constexpr const char* kCannotOpen = "无法打开新位置的程序";
constexpr const char* kMoving = "正在放进「应用程序」，请稍候";

Json not_moved(const char* reason) { return Json{{"moved", false}, {"reason", reason}}; }

// The moved copy's program: the running one's place inside the bundle, in the new bundle.
Result<fs::path> moved_executable(const fs::path& executable, const fs::path& old_bundle, const fs::path& new_bundle) {
  fs::path inside = executable.lexically_relative(old_bundle);
  // An empty result means no relative path exists, ".." that the program lies outside the old
  // bundle, and "." that it is the bundle itself. None of them names a program in the new one.
  if (inside.empty() || *inside.begin() == ".." || *inside.begin() == ".") return fail(kCannotOpen);
  fs::path exe = new_bundle / inside;
  std::error_code ec;
  // The error_code form turns a file system error into false instead of an exception.
  if (!fs::is_regular_file(exe, ec)) return fail(kCannotOpen);
  return exe;
}

MoveRequest running_move_request() {
  return MoveRequest{app_bundle_location(),
                     running_executable().value_or(fs::path()),
                     fs::path(home_dir().value_or("")),
                     &move_app_blocking,
                     &launch_detached};
}

Result<Json> move_and_relaunch(App& app, const MoveRequest& request) {
  // Needs a bundle; move_to_applications has returned before this when there is none.
  const fs::path& old_bundle = *request.location.bundle;
  auto moved = request.move(old_bundle, request.home);
  if (!moved) {
    log_error(app, fmt::format("放进应用程序：{}", moved.error()));
    return fail(moved.error());
  }
  // The new copy is in place from here on. A failure below is returned without undoing the move,
  // and this process keeps running.
  auto exe = moved_executable(request.executable, old_bundle, *moved);
  if (!exe) return fail(exe.error());
  if (auto started = request.launch({exe->string(), "--moved-from", old_bundle.string()}); !started) {
    return fail(started.error());
  }
  // Comes after the launch succeeded, otherwise a failed start would leave the user with no
  // running app.
  relaunch_exit_task(app);
  return Json{{"moved", true}, {"path", lossy_utf8(moved->native())}};
}

}  // namespace

Json location_answer(const AppLocation& location) {
  // A path may hold bytes that are not UTF-8, and the JSON library refuses to write those out.
  Json path = location.bundle ? Json(lossy_utf8(location.bundle->native())) : Json(nullptr);
  return Json{{"where", location_word(location.kind)}, {"path", path}, {"needs_move", needs_move(location.kind)}};
}

Result<Json> move_to_applications(App& app, const MoveRequest& request) {
  if (dev_no_launch()) return not_moved("dev");
  const AppLocation& location = request.location;
  if (location.kind == LocationKind::Applications) return not_moved("already");
  if (!location.bundle) return not_moved("dev");
  // Two moves at once would share the staging copy and each remove the other's.
  static std::atomic<bool> moving{false};
  // exchange sets the flag and reads its old value in one step, so two threads cannot both find it
  // false.
  if (moving.exchange(true)) return fail(kMoving);
  auto answer = move_and_relaunch(app, request);
  // Cleared after a failed move too, so that it can be tried again.
  moving.store(false);
  return answer;
}

void relaunch_exit_task(App& app) {
  // app is held by reference and must outlive the task. The host is looked up after the sleep, and
  // without one nothing is asked to exit.
  app.post([&app] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (Host* host = app.host()) host->exit_app(0);
  });
}

void register_location_commands(CommandTable& table) {
  table.add({"app_location", CommandKind::Inline, {}, [](App&, const Args&, const CallContext&) -> Result<Json> {
               return location_answer(app_bundle_location());
             }});
  // The request is built on each call, so it reflects the process at that moment.
  table.add({"move_to_applications", CommandKind::Task, {}, [](App& app, const Args&, const CallContext&) {
               return move_to_applications(app, running_move_request());
             }});
}

}  // namespace zevo
