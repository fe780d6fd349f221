// The app's data directory and the fixed paths inside it. None of these
// creates anything; ensure_private_dir does, with mode 0700.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace zevo {

class App;
namespace fs = std::filesystem;

fs::path data_dir(const App& app);
fs::path backups_dir(const App& app);
fs::path claude_backups_dir(const App& app);
fs::path claude_desktop_backups_dir(const App& app);
fs::path codex_zh_off_path(const App& app);
fs::path relay_parked_path(const App& app);
// The app's private cache folder (<data dir>/cache).
fs::path cache_dir(const App& app);

// True unless something exists at codex_zh_off_path.
bool codex_zh_enabled(const App& app);

// Creates dir and its parents; dir itself ends up 0700 (a looser existing
// folder is tightened).
Status ensure_private_dir(const fs::path& dir);

}  // namespace zevo
