// The desktop's Trash (the freedesktop one, through GIO): what goes there
// shows in the file manager's Trash and can be restored from it.
#pragma once

#include <filesystem>
#include <functional>

#include "core/result.h"

namespace zevo {

namespace fs = std::filesystem;

// Moves src (a link as the link) into the user's Trash, which records where
// it came from and when. Errors: "无法移到废纸篓：{}" with the system's text.
Status move_to_trash(const fs::path& src);

// move_to_trash, or what tests put in its place.
using TrashFn = std::function<Status(const fs::path&)>;

}  // namespace zevo
