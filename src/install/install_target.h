// Where an app from a package goes among the Applications folders, and the
// copy into place through a temporary name.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "install/install_error.h"

namespace zevo {

namespace fs = std::filesystem;

// The entries of dir named "*.app" (exactly) whose bundle identifier is
// bundle_id, in listing order; none when dir cannot be listed.
std::vector<fs::path> find_app_bundles(const fs::path& dir, std::string_view bundle_id);

using FolderCheck = std::function<bool(const fs::path&)>;

// An installed copy of the same app in the first writable folder that has
// one (the copy named name first, then "Codex.app", then by path); else the
// first free name of name, "Codex.app", "Codex 2.app".."Codex 9.app" in the
// first writable folder. writable is probe_writable outside tests.
std::expected<fs::path, InstallError> choose_install_target(const std::vector<fs::path>& folders,
                                                            const std::string& name, std::string_view bundle_id,
                                                            const FolderCheck& writable);

// Copies app to the chosen target through "<target stem>.zevo-installing",
// then exchanges the two names in one step: an earlier copy at the target
// stays until the new one takes its place, and stays when that fails.
// Installations run one at a time.
std::expected<fs::path, InstallError> install_codex_app(const fs::path& app, const std::vector<fs::path>& folders,
                                                        const std::string& name, std::string_view bundle_id);

}  // namespace zevo
