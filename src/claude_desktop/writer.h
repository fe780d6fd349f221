// Pointing the Claude desktop app at the service: our own entry in its
// configuration library, registered and applied in the library's index; and
// the small file operations the backups and the official sign-in share.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace zevo {

namespace fs = std::filesystem;

// Writes the entry file, then the index. Errors: "密钥为空",
// "_meta.json 格式错误", "无法创建 {}：{}", "写入设置失败：{}", and those of
// write_json_atomic and of reading the index.
Status write_claude_desktop_entry(const fs::path& home, std::string_view base_url, std::string_view key,
                                  const std::vector<std::string>& models);

// Pretty-printed with a final newline, replaced atomically; the file keeps its
// permission bits (0600 when new). Errors: "无法创建 {}：{}", "写入 {} 失败：{}".
Status write_json_atomic(const fs::path& path, const Json& value);

bool path_exists(const fs::path& path);

// Removes our entry file. Error: "删除设置失败：{}".
Status delete_claude_desktop_entry(const fs::path& home);

// Removes every object whose "id" is our entry id, keeping the rest in order.
void drop_own_entry(Json& entries);

// (file name, path) of the other entry files: UUID-named regular files of at
// most 1 MiB, not links, sorted by name, at most 50.
std::vector<std::pair<std::string, fs::path>> list_claude_desktop_entries(const fs::path& home);

}  // namespace zevo
