// Running apps: a process belongs to an app when its program lies inside an
// app bundle whose Info.plist carries the bundle identifier. With
// ZEVO_PROCESS_ROOT set, only programs under that folder count (tests set it
// to their own folder).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zevo {

// Process ids of the running apps with that bundle identifier, lowest first.
std::vector<pid_t> running_apps_with_bundle_id(std::string_view bundle_id);

// Asks the app to quit (SIGTERM); it may ignore the request.
Status terminate_app(pid_t pid);

// The first running Codex app ("com.openai.codex"), when its id is above 0.
std::optional<pid_t> codex_pid();

}  // namespace zevo
