// Starting apps and programs that outlive the call: started from an argument
// list (no shell), detached into their own session, never waited for.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace zevo {

// Contents/MacOS/<CFBundleExecutable>, when that names a plain file name
// (a bundle's Info.plist must not point outside the bundle).
std::optional<std::filesystem::path> bundle_executable(const std::filesystem::path& bundle);

// Succeeds once the program has been started (exec succeeded).
Status launch_detached(const std::vector<std::string>& argv);

// Starts the bundle's program.
Status open_app_bundle(const std::filesystem::path& bundle);

}  // namespace zevo
