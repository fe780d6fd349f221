#include "install/trash.h"

#include <gio/gio.h>

#include <fmt/format.h>

namespace zevo {

Status move_to_trash(const fs::path& src) {
  GFile* file = g_file_new_for_path(src.c_str());
  GError* error = nullptr;
  const bool trashed = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (trashed) return {};
  const std::string text = error && error->message ? error->message : "未知错误";
  g_clear_error(&error);
  return fail(fmt::format("无法移到废纸篓：{}", text));
}

}  // namespace zevo
