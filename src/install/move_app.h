// Moves the running app into an Applications folder: a staging copy made
// next to the target, an older copy of the app put into the Trash, then one
// rename into place. The app being moved is never changed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/result.h"
#include "install/trash.h"

namespace zevo {

namespace fs = std::filesystem;

struct MoveFolders {
  std::vector<fs::path> applications;  // candidates in order; the first writable one is used
  TrashFn trash = move_to_trash;       // where an older copy at the target goes
};

// The new bundle path, or the text the page shows after "移动失败：".
Result<fs::path> move_app_into(const fs::path& bundle, const MoveFolders& folders);

// move_app_into with applications_dirs of home (none when empty) and the
// desktop's Trash. Blocks.
Result<fs::path> move_app_blocking(const fs::path& bundle, const fs::path& home);

// "无法移走旧版本（{}）".
std::string old_copy_error_text(std::string_view text);

// None when the rename succeeded; otherwise removes staging with everything
// in it and gives "拷不进「应用程序」：{}" with the system's text.
std::optional<std::string> copy_into_applications_error_text(const std::error_code& rename, const fs::path& staging);

}  // namespace zevo
