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

// Where a trashed item went: file in the Trash's files folder, info its
// record there (empty when the Trash keeps none, as a test's may).
struct TrashedItem {
  fs::path file;
  fs::path info;
};

// move_to_trash that also tells where the item went, so it can be put back.
// The place is empty when it could not be learned.
Result<TrashedItem> move_to_trash_tracked(const fs::path& src);

// Takes a trashed item out of the Trash again, back to to (which must be
// free), and drops its record. Errors: the system's text.
Status put_back_from_trash(const TrashedItem& item, const fs::path& to);

// move_to_trash_tracked, or what tests put in its place.
using TrashFn = std::function<Result<TrashedItem>(const fs::path&)>;

}  // namespace zevo
