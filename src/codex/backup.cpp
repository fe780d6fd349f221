/*
 * Copies Codex's files into a backup folder with a manifest, and puts them back. The manifest's
 * "present" list drives the restore: a listed file is overwritten from its copy, while one that is
 * not listed but exists now is cleaned of the app's own settings, since the user had no such file
 * at backup time. Both directions walk kCodexFiles, so names from a manifest never become paths.
 * The manifest must parse before the first file is changed.
 */
#include "codex/backup.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "backups/folder.h"
#include "codex/env_file.h"
#include "codex/writers.h"
#include "core/atomic_write.h"
#include "core/file_read.h"
#include "core/json.h"
#include "core/json_limited.h"
#include "core/text.h"

namespace zevo {
namespace fs = std::filesystem;
namespace {

// The error_code overload turns a failed lookup into false instead of an exception, so an
// unreachable path counts as not there.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_codex_file(std::string_view name) {
  return std::find(kCodexFiles.begin(), kCodexFiles.end(), name) != kCodexFiles.end();
}

struct Manifest {
  std::vector<std::string> present;
};

// Checks the whole manifest without touching the disk. made_at and reason must be text, though a
// restore uses just the present list.
Result<Manifest> parse_manifest(const std::string& text) {
  Json root = parse_json_limited(text);
  if (root.is_discarded()) return fail("不是有效的 JSON");
  if (!root.is_object()) return fail("清单不是 JSON 对象");
  for (const char* key : {"made_at", "reason"}) {
    auto it = root.find(key);
    if (it == root.end() || !it->is_string()) return fail(fmt::format("缺少文本字段 {}", key));
  }
  auto present = root.find("present");
  if (present == root.end() || !present->is_array()) return fail("缺少列表字段 present");
  Manifest m;
  for (const auto& name : *present) {
    if (!name.is_string()) return fail("present 里有非文本的项");
    // A name that is not one of Codex's own files is ignored, never joined to a folder.
    if (is_codex_file(name.get_ref<const std::string&>())) m.present.push_back(name.get<std::string>());
  }
  return m;
}

bool in(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// auth.json that holds only what a key sign-in wrote (or nothing) goes.
void clean_auth_json(const fs::path& file) {
  auto text = read_file_bytes(file);
  if (!text || !*text) return;
  Json root = parse_json_limited(**text);
  if (root.is_discarded() || !root.is_object()) return;
  // One foreign key, such as "tokens", keeps the whole file as it is, including an OPENAI_API_KEY
  // beside it. An empty object has no keys to object to, so "{}" is removed.
  for (const auto& [key, value] : root.items()) {
    if (key != "OPENAI_API_KEY" && key != "auth_mode") return;
  }
  std::error_code ec;
  fs::remove(file, ec);
}

Status clean_env_file(const fs::path& file) {
  auto text = read_file_bytes(file);
  if (!text || !*text) return {};
  // These views point into text, which must stay alive and unchanged until out is built.
  std::vector<std::string_view> kept;
  for (auto line : env_file_lines(**text)) {
    if (strip_env_key_line(line)) kept.push_back(line);
  }
  // True for an empty list as well, so a file that held just the key line is deleted rather than
  // left blank.
  if (std::all_of(kept.begin(), kept.end(), [](std::string_view l) { return is_blank(l); })) {
    std::error_code ec;
    fs::remove(file, ec);
    return {};
  }
  // Each kept line gets its own newline, so "ZEVO_API_KEY=sk\nOTHER=1" becomes "OTHER=1\n"
  // although the input had no final one.
  std::string out;
  for (auto line : kept) {
    out += line;
    out += '\n';
  }
  return write_atomic(file, out);
}

}  // namespace

Status backup_codex_config(const fs::path& home, const fs::path& dest, std::string_view reason) {
  if (auto made = make_backup_folder(dest); !made) return made;
  Json present = Json::array();
  for (std::string_view name : kCodexFiles) {
    const fs::path source = home / name;
    if (!is_regular(source)) continue;
    auto bytes = read_file_bytes(source);
    // The file was there a moment ago, so an empty result means it vanished since. That fails the
    // backup, because leaving it out would make a later restore treat it as never having existed.
    if (!bytes || !*bytes) {
      return fail(fmt::format("备份 {} 失败：{}", name, bytes ? "文件已不存在" : bytes.error()));
    }
    // A copy may hold a key: a new file from write_atomic is 0600.
    if (auto w = write_atomic(dest / name, **bytes); !w) return fail(fmt::format("备份 {} 失败：{}", name, w.error()));
    present.push_back(name);
  }
  Json manifest = Json::object();
  manifest["made_at"] = local_time_text("%Y-%m-%d %H:%M:%S");
  manifest["reason"] = reason;
  manifest["present"] = std::move(present);
  // Written last: a restore needs manifest.json, so a backup that broke off earlier is not taken
  // for a complete one.
  return write_backup_manifest(dest, manifest);
}

Result<fs::path> new_codex_backup(const fs::path& home, const fs::path& backups, std::string_view reason) {
  return new_tool_backup(backups, [&](const fs::path& dest) { return backup_codex_config(home, dest, reason); });
}

Status restore_codex_backup(const fs::path& home, const fs::path& dir) {
  auto text = read_file_bytes(dir / "manifest.json");
  if (!text || !*text) return fail("找不到该备份");
  auto manifest = parse_manifest(**text);
  if (!manifest) return fail(fmt::format("无法读取备份清单：{}", manifest.error()));
  // Looping over the fixed list rather than the manifest sets the order and makes a name repeated
  // in "present" harmless.
  for (std::string_view name : kCodexFiles) {
    const fs::path target = home / name;
    if (in(manifest->present, name)) {
      auto bytes = read_file_bytes(dir / name);
      if (!bytes || !*bytes) {
        return fail(fmt::format("无法读取备份中的 {}：{}", name, bytes ? "文件不存在" : bytes.error()));
      }
      if (auto w = write_atomic(target, **bytes); !w) return fail(fmt::format("恢复 {} 失败：{}", name, w.error()));
      continue;
    }
    if (!is_regular(target)) continue;
    // managed_config.toml has no branch here, so one that the backup lacks stays untouched. The
    // locale result is dropped on purpose by the cast, while a failure to remove the provider ends
    // the restore.
    if (name == "config.toml") {
      (void)set_codex_locale(home, false, false);
      if (auto s = remove_codex_provider(home); !s) return s;
    } else if (name == "auth.json") {
      clean_auth_json(target);
    } else if (name == ".env") {
      if (auto s = clean_env_file(target); !s) return s;
    }
  }
  return {};
}

bool is_valid_backup_id(std::string_view id) {
  if (id == "first") return true;
  auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // The length test must come first, as id[8] and the substr calls rely on it. The shape is 8
  // digits, a dash and 6 digits, 15 characters in all; whether they form a real date is not
  // checked.
  if (id.size() < 15 || !digits(id.substr(0, 8)) || id[8] != '-' || !digits(id.substr(9, 6))) return false;
  if (id.size() == 15) return true;
  std::string_view suffix = id.substr(15);
  // A dash and one to nine digits without a leading zero: "-2" and "-17" pass, "-0", "-" and "-2x"
  // do not.
  return suffix.size() >= 2 && suffix.size() <= 10 && suffix[0] == '-' && digits(suffix.substr(1)) && suffix[1] != '0';
}

}  // namespace zevo
