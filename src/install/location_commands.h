// The commands about where the app lives: app_location (answered at once)
// and move_to_applications (a task that moves the app, starts the moved copy
// with "--moved-from" and the old path, and ends this one 0.4 s later).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "install/location.h"

namespace zevo {

class App;
class CommandTable;

void register_location_commands(CommandTable& table);

// {"where", "path" (null for dev), "needs_move"}.
Json location_answer(const AppLocation& location);

// What a move works with; the command fills it from the running process.
struct MoveRequest {
  AppLocation location;
  fs::path executable;  // the running program, inside location.bundle
  fs::path home;        // empty when unknown
  std::function<Result<fs::path>(const fs::path& bundle, const fs::path& home)> move;
  std::function<Status(const std::vector<std::string>& argv)> launch;  // starts a program, never waits for it
};

// The body of move_to_applications: {"moved": false, "reason": "dev"|"already"}
// or, once the moved copy has started, {"moved": true, "path"}. One move at a
// time: another one meanwhile fails at once with "正在放进「应用程序」，请稍候".
Result<Json> move_to_applications(App& app, const MoveRequest& request);

// After 0.4 s asks the host to end the app with exit code 0.
void relaunch_exit_task(App& app);

}  // namespace zevo
