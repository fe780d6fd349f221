#include "install/install_target.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "install/applications.h"
#include "platform/app_bundle.h"
#include "platform/copy_tree.h"
#include "platform/swap_in.h"

namespace zevo {
namespace {

InstallError copy_failed(std::string text) { return InstallError{InstallError::Kind::CopyFailed, std::move(text)}; }

// Anything under that name, a link (even a dangling one) included.
bool something_at(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<fs::path> installed_copy(const fs::path& dir, const std::string& name, std::string_view bundle_id) {
  auto found = find_app_bundles(dir, bundle_id);
  if (found.empty()) return std::nullopt;
  auto rank = [&](const fs::path& p) {
    const std::string file = p.filename().string();
    return file == name ? 0 : file == "Codex.app" ? 1 : 2;
  };
  std::stable_sort(found.begin(), found.end(), [&](const fs::path& a, const fs::path& b) {
    int ra = rank(a), rb = rank(b);
    return ra != rb ? ra < rb : a < b;
  });
  return found.front();
}

std::expected<fs::path, InstallError> free_name(const fs::path& dir, const std::string& name,
                                                std::string_view bundle_id) {
  std::vector<std::string> candidates{name, "Codex.app"};
  for (int n = 2; n <= 9; ++n) candidates.push_back(fmt::format("Codex {}.app", n));
  for (const auto& candidate : candidates) {
    const fs::path path = dir / candidate;
    if (!something_at(path) || bundle_identifier(path) == bundle_id) return path;
  }
  return std::unexpected(copy_failed("「应用程序」里同名的程序太多了"));
}

}  // namespace

std::vector<fs::path> find_app_bundles(const fs::path& dir, std::string_view bundle_id) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() == ".app" && bundle_identifier(p) == bundle_id) found.push_back(p);
  }
  return found;
}

std::expected<fs::path, InstallError> choose_install_target(const std::vector<fs::path>& folders,
                                                            const std::string& name, std::string_view bundle_id,
                                                            const FolderCheck& writable) {
  for (const auto& dir : folders) {
    if (!writable(dir)) continue;
    if (auto copy = installed_copy(dir, name, bundle_id)) return *copy;
  }
  for (const auto& dir : folders) {
    if (writable(dir)) return free_name(dir, name, bundle_id);
  }
  return std::unexpected(copy_failed("「应用程序」文件夹写不进去"));
}

std::expected<fs::path, InstallError> install_codex_app(const fs::path& app, const std::vector<fs::path>& folders,
                                                        const std::string& name, std::string_view bundle_id) {
  // One installation at a time: two would share the temporary name.
  static std::mutex installing;
  const std::lock_guard lock(installing);
  auto target = choose_install_target(folders, name, bundle_id, probe_writable);
  if (!target) return target;
  const fs::path temporary = fs::path(*target).replace_extension("zevo-installing");
  std::error_code ignored;
  fs::remove_all(temporary, ignored);
  if (!copy_tree(app, temporary)) {
    fs::remove_all(temporary, ignored);
    return std::unexpected(copy_failed("拷不进「应用程序」"));
  }
  // The earlier copy goes only in the same step the new one arrives.
  if (auto swapped = swap_in(temporary, *target); !swapped) {
    return std::unexpected(copy_failed(fmt::format("拷不进「应用程序」：{}", swapped.error())));
  }
  fs::remove_all(temporary, ignored);
  return target;
}

}  // namespace zevo
