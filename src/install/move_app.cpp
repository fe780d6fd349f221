#include "install/move_app.h"

#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "core/text.h"
#include "install/applications.h"
#include "install/location.h"
#include "install/trash.h"
#include "platform/app_bundle.h"
#include "platform/swap_in.h"

namespace zevo {
namespace {

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Puts from at target. An older copy there goes to the Trash from its own
// place first, so the Trash lists it under the app's name and restores it
// there; when from cannot follow, it comes back out of the Trash.
Status take_place(const fs::path& from, const fs::path& target, const MoveFolders& folders) {
  std::optional<TrashedItem> older;
  if (name_taken(target)) {
    auto trashed = folders.trash(target);
    if (!trashed) return fail(fmt::format("无法移走旧版本（{}）", trashed.error()));
    older = *trashed;
  }
  if (::rename(from.c_str(), target.c_str()) == 0) return {};
  const std::string error = std::strerror(errno);
  if (older && !put_back_from_trash(*older, target)) {
    return fail(fmt::format("拷不进「应用程序」：{}（旧版本在废纸篓里，可从那里还原）", error));
  }
  return fail(fmt::format("拷不进「应用程序」：{}", error));
}

// Into the chosen folder dir; every failure leaves an app there when there was one.
Result<fs::path> move_into(const fs::path& bundle, const fs::path& name, const fs::path& dir,
                           const MoveFolders& folders) {
  const fs::path target = dir / name;
  if (same_path(target, bundle)) return fail("已在「应用程序」中");
  const fs::path staging = dir / fmt::format(".{}.zevo-moving", name.native());
  // An earlier move by two renames (no exchange on this file system) whose
  // put-back failed left the app aside: it comes back before anything else.
  const fs::path aside = swap_aside(staging);
  if (name_taken(aside) && !name_taken(target)) (void)take_place(aside, target, folders);
  if (name_taken(target) && bundle_identifier(target) != bundle_identifier(bundle)) {
    return fail(fmt::format("「应用程序」中已有同名的其他程序（{}），未做修改", lossy_utf8(target.native())));
  }
  remove_quietly(staging);
  if (!folders.copy(bundle, staging)) {
    remove_quietly(staging);
    return fail("无法拷贝到「应用程序」");
  }
  // Linux keeps no download quarantine on files, so there is none to clear.
  // An older copy left aside beside the app passes through the app's place
  // on its way to the Trash too.
  Status placed = name_taken(aside) ? take_place(aside, target, folders) : Status{};
  if (placed) placed = take_place(staging, target, folders);
  if (!placed) {
    remove_quietly(staging);
    return fail(placed.error());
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
  return move_app_into(bundle, {applications_dirs("/Applications", home_folder), move_to_trash_tracked});
}

}  // namespace zevo
