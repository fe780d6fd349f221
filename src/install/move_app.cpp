#include "install/move_app.h"

#include <fmt/format.h>

#include "core/text.h"
#include "install/applications.h"
#include "install/location.h"
#include "install/trash.h"
#include "platform/app_bundle.h"
#include "platform/swap_in.h"

namespace zevo {
namespace {

// Any entry counts, a dangling link too, so nothing is replaced unseen.
bool taken(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Into the chosen folder dir; every failure leaves what was there before.
Result<fs::path> move_into(const fs::path& bundle, const fs::path& name, const fs::path& dir,
                           const MoveFolders& folders) {
  const fs::path target = dir / name;
  if (same_path(target, bundle)) return fail("已在「应用程序」中");
  if (taken(target) && bundle_identifier(target) != bundle_identifier(bundle)) {
    return fail(fmt::format("「应用程序」中已有同名的其他程序（{}），未做修改", lossy_utf8(target.native())));
  }
  const fs::path staging = dir / fmt::format(".{}.zevo-moving", name.native());
  remove_quietly(staging);
  if (!folders.copy(bundle, staging)) {
    remove_quietly(staging);
    return fail("无法拷贝到「应用程序」");
  }
  // Linux keeps no download quarantine on files, so there is none to clear.
  // An older copy leaves only in the step the new one arrives, so a rename
  // that fails leaves it where it was.
  if (auto swapped = swap_in(staging, target); !swapped) {
    remove_quietly(staging);
    return fail(fmt::format("拷不进「应用程序」：{}", swapped.error()));
  }
  if (taken(staging)) {
    if (auto trashed = folders.trash(staging); !trashed) {
      // The older copy takes its place back: nothing has changed.
      if (swap_in(staging, target)) remove_quietly(staging);
      return fail(fmt::format("无法移走旧版本（{}）", trashed.error()));
    }
  }
  return target;
}

}  // namespace

Result<fs::path> move_app_into(const fs::path& bundle, const MoveFolders& folders) {
  const fs::path name = last_component(bundle);
  if (name.empty()) return fail("程序位置异常");
  for (const fs::path& dir : folders.applications) {
    if (probe_writable(dir)) return move_into(bundle, name, dir, folders);
  }
  return fail("无法写入「应用程序」文件夹");
}

Result<fs::path> move_app_blocking(const fs::path& bundle, const fs::path& home) {
  const auto home_folder = home.empty() ? std::nullopt : std::optional<fs::path>(home);
  return move_app_into(bundle, {applications_dirs("/Applications", home_folder), move_to_trash});
}

}  // namespace zevo
