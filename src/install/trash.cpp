#include "install/trash.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/swap_in.h"

namespace zevo {

Result<TrashedItem> move_to_trash_tracked(const fs::path& src) {
  // GIO names no place; the item keeps its identity in the Trash, so a handle
  // opened on it beforehand tells where it went.
  const int handle = ::open(src.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  GFile* file = g_file_new_for_path(src.c_str());
  GError* error = nullptr;
  const bool trashed = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  TrashedItem item;
  if (trashed && handle >= 0) {
    char place[PATH_MAX];
    const std::string link = fmt::format("/proc/self/fd/{}", handle);
    const ssize_t n = ::readlink(link.c_str(), place, sizeof place);
    if (n > 0 && static_cast<size_t>(n) < sizeof place) {
      item.file = fs::path(std::string(place, static_cast<size_t>(n)));
      // A freedesktop Trash keeps files/<name> with its record in info/<name>.trashinfo.
      if (item.file.parent_path().filename() == "files") {
        item.info = item.file.parent_path().parent_path() / "info" / item.file.filename();
        item.info += ".trashinfo";
      }
    }
  }
  if (handle >= 0) ::close(handle);
  if (trashed) return item;
  const std::string text = error && error->message ? error->message : "未知错误";
  g_clear_error(&error);
  return fail(fmt::format("无法移到废纸篓：{}", text));
}

Status move_to_trash(const fs::path& src) {
  if (auto trashed = move_to_trash_tracked(src); !trashed) return fail(trashed.error());
  return {};
}

Status put_back_from_trash(const TrashedItem& item, const fs::path& to) {
  if (item.file.empty()) return fail("不知道它在废纸篓里的位置");
  // A rename would replace an empty folder at to unseen.
  if (name_taken(to)) return fail(std::strerror(EEXIST));
  if (::rename(item.file.c_str(), to.c_str()) != 0) return fail(std::strerror(errno));
  std::error_code ec;
  if (!item.info.empty()) fs::remove(item.info, ec);
  return {};
}

}  // namespace zevo
