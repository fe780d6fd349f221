/*
 * Works out the app's paths from the environment on each call, without caching, so a changed
 * variable counts from the next call. The other path functions build on data_dir and so move with
 * it.
 */
#include "app/data_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "app/switches.h"
#include "core/build_settings.h"

namespace zevo {

fs::path data_dir(const App&) {
  if (auto dir = dev_env("ZEVO_DATA_DIR")) return fs::path(*dir);
  // The per-user application-data folder of the platform, named by the bundle id.
  if (auto xdg = env_nonblank("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    // A relative XDG_DATA_HOME is passed over, since it would depend on the working directory;
    // HOME is tried next, and only without it is a relative folder used.
    return fs::path(*xdg) / kBundleId;
  }
  if (auto home = home_dir()) return fs::path(*home) / ".local" / "share" / kBundleId;
  return fs::path(".zevo-api-desktop");
}

fs::path backups_dir(const App& app) { return data_dir(app) / "backups"; }
fs::path claude_backups_dir(const App& app) { return backups_dir(app) / "claude"; }
fs::path claude_desktop_backups_dir(const App& app) { return backups_dir(app) / "claude_desktop"; }
fs::path codex_zh_off_path(const App& app) { return data_dir(app) / "codex-zh-off"; }
fs::path relay_parked_path(const App& app) { return data_dir(app) / "relay-parked"; }
fs::path cache_dir(const App& app) { return data_dir(app) / "cache"; }

bool codex_zh_enabled(const App& app) {
  std::error_code ec;
  // The link itself is examined, not its target, so even a dangling link counts as the marker.
  return !fs::exists(fs::symlink_status(codex_zh_off_path(app), ec));
}

Status ensure_private_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(fmt::format("创建文件夹失败：{}", ec.message()));
  struct stat st{};
  // A data folder the user links elsewhere is followed, not refused.
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("创建文件夹失败：不是文件夹");
  // A folder that is already 0700 is left alone, so chmod cannot fail on it.
  if ((st.st_mode & 0777) != 0700 && chmod(dir.c_str(), 0700) != 0) {
    return fail(fmt::format("创建文件夹失败：{}", std::strerror(errno)));
  }
  return {};
}

}  // namespace zevo
