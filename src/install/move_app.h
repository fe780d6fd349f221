// Moves the running app into an Applications folder: a staging copy made
// next to the target; an older copy of the app goes to the Trash from its
// place (so the Trash restores it there) and the staging copy is renamed in,
// or the older copy comes back from the Trash when that fails. The app being
// moved is never changed.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"
#include "install/trash.h"
#include "platform/copy_tree.h"

namespace zevo {

namespace fs = std::filesystem;

struct MoveFolders {
  std::vector<fs::path> applications;  // candidates in order; the first writable one is used
  TrashFn trash = move_to_trash_tracked;  // where an older copy at the target goes
  // Makes the staging copy: copy_tree, or what tests put in its place.
  std::function<Status(const fs::path& from, const fs::path& to)> copy = copy_tree;
};

// The new bundle path, or the text the page shows after "移动失败：".
Result<fs::path> move_app_into(const fs::path& bundle, const MoveFolders& folders);

// move_app_into with applications_dirs of home (none when empty) and the
// desktop's Trash. Blocks.
Result<fs::path> move_app_blocking(const fs::path& bundle, const fs::path& home);

}  // namespace zevo
