#include "platform/running_apps.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>

#include "app/switches.h"
#include "platform/app_bundle.h"

namespace zevo {
namespace fs = std::filesystem;

namespace {

// ZEVO_PROCESS_ROOT narrows the running apps to programs under one folder, so
// that a test sees only the processes it started itself.
std::optional<fs::path> process_root() {
  auto root = env_nonblank("ZEVO_PROCESS_ROOT");
  if (!root) return std::nullopt;
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(*root, ec);
  return ec ? fs::path(*root) : canonical;
}

bool lies_under(const fs::path& path, const fs::path& root) {
  const fs::path rel = path.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

std::vector<pid_t> running_apps_with_bundle_id(std::string_view bundle_id) {
  std::vector<pid_t> pids;
  const auto root = process_root();
  std::map<fs::path, bool> matches;  // one Info.plist read per bundle
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    auto [p, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err != std::errc() || p != name.data() + name.size() || pid <= 0) continue;
    std::error_code link_ec;
    fs::path exe = fs::read_symlink(it->path() / "exe", link_ec);
    if (link_ec) continue;  // gone, or another user's process
    if (root && !lies_under(exe, *root)) continue;
    auto bundle = enclosing_app_bundle(exe);
    if (!bundle) continue;
    auto [slot, fresh] = matches.try_emplace(*bundle, false);
    if (fresh) slot->second = bundle_identifier(*bundle) == bundle_id;
    if (slot->second) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

Status terminate_app(pid_t pid) {
  if (pid <= 0) return fail("无效的进程号");
  if (::kill(pid, SIGTERM) != 0) return fail(std::strerror(errno));
  return {};
}

std::optional<pid_t> codex_pid() {
  auto pids = running_apps_with_bundle_id("com.openai.codex");
  if (pids.empty() || pids.front() <= 0) return std::nullopt;
  return pids.front();
}

}  // namespace zevo
