/*
 * Copies Claude Desktop's settings into a backup folder and puts them back. A backup holds the
 * index _meta.json, the app's own entry as entry.json, the other entries under others/ and a
 * manifest, written last, that says whether the first two existed. A restore checks the manifest
 * before it touches anything, then handles index, own entry and other entries in that order. It
 * merges into the live files instead of replacing the folder, and a failing step ends it without
 * undoing the earlier ones.
 */
#include "claude_desktop/backup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "backups/folder.h"
#include "claude_desktop/state.h"
#include "claude_desktop/writer.h"
#include "core/atomic_write.h"
#include "core/file_read.h"
#include "core/json.h"
#include "core/json_limited.h"
#include "core/text.h"

namespace zevo {
namespace fs = std::filesystem;
namespace {

bool is_regular(const fs::path& p) {
  std::error_code ec;
  // The error code keeps this from throwing; a path that cannot be examined counts as not regular.
  return fs::is_regular_file(p, ec);
}

// Reads a file that was just seen; a vanished file is a read failure too.
Result<std::string> read_existing(const fs::path& p) {
  auto bytes = read_file_bytes(p);
  if (!bytes) return fail(bytes.error());
  // The caller has already seen the file, so its absence is reported with the system's own text
  // for a missing file.
  if (!*bytes) return fail(std::strerror(ENOENT));
  return std::move(**bytes);
}

// Holds only what a restore acts on; the manifest's text fields are checked and then dropped.
struct Manifest {
  bool had_meta = false;
  bool had_entry = false;
};

Result<Manifest> parse_manifest(const std::string& text) {
  // The parser keeps the last of two equal keys; a manifest naming a member twice is refused instead.
  std::vector<std::set<std::string>> seen;
  std::string duplicate;
  // Keeps one set of keys for each open object, so {"a":{"x":1},"b":{"x":2}} passes while
  // {"x":1,"x":2} is refused. The first repeated key, at whatever depth, is the one reported.
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) seen.emplace_back();
    if (event == Json::parse_event_t::object_end && !seen.empty()) seen.pop_back();
    if (event == Json::parse_event_t::key && !seen.empty() && !seen.back().insert(parsed.get<std::string>()).second &&
        duplicate.empty()) {
      duplicate = parsed.get<std::string>();
    }
    // True tells the parser to keep the value: the callback only watches.
    return true;
  };
  Json root = parse_json_limited(text, watch);
  if (root.is_discarded()) return fail("不是有效的 JSON");
  if (!duplicate.empty()) return fail(fmt::format("字段 {} 出现了两次", duplicate));
  if (!root.is_object()) return fail("清单不是 JSON 对象");
  for (const char* key : {"made_at", "reason", "root"}) {
    auto it = root.find(key);
    if (it == root.end()) return fail(fmt::format("缺少字段 {}", key));
    if (!it->is_string()) return fail(fmt::format("字段 {} 不是文本", key));
  }
  Manifest m;
  for (auto [key, out] : {std::pair{"had_meta", &m.had_meta}, std::pair{"had_entry", &m.had_entry}}) {
    auto it = root.find(key);
    if (it == root.end()) return fail(fmt::format("缺少字段 {}", key));
    if (!it->is_boolean()) return fail(fmt::format("字段 {} 不是真假值", key));
    *out = it->get<bool>();
  }
  return m;
}

// Tells whether an index lists the app's own entry; an index of an unexpected shape counts as not
// listing it.
bool own_element_in(const Json& index) {
  if (!index.is_object()) return false;
  auto it = index.find("entries");
  if (it == index.end() || !it->is_array()) return false;
  for (const auto& item : *it) {
    if (json_str_field(item, "id") == kOwnEntryId) return true;
  }
  return false;
}

// Decides whether the index stays or its file is deleted. With no index in the backup,
// {"entries":[]} is deleted, while {"entries":[],"x":1} or a list with an element left stays.
bool worth_keeping(const Json& index, bool had_meta) {
  if (had_meta || index.contains("appliedId")) return true;
  for (const auto& [key, value] : index.items()) {
    if (key != "entries") return true;
    if (value.is_array() && !value.empty()) return true;
  }
  return false;
}

Status restore_index(const fs::path& home, const fs::path& dir, bool had_meta) {
  // Stays an empty object when the backup had no index, which makes the steps below remove
  // appliedId and the own element.
  Json saved = Json::object();
  if (had_meta) {
    auto read = read_json_settings_file(dir / "_meta.json");
    if (!read) return fail(read.error());
    if (*read) saved = std::move(**read);
  }
  const fs::path meta_path = claude_desktop_meta_path(home);
  auto live_read = read_json_settings_file(meta_path);
  if (!live_read) return fail(live_read.error());
  // With no live index there is nothing to merge: the saved one is written back, or the file stays
  // absent as it was.
  if (!*live_read) {
    if (had_meta) return write_json_atomic(meta_path, saved);
    return {};
  }
  Json live = std::move(**live_read);
  if (!live.is_object()) return fail("_meta.json 格式错误");
  // The applied entry goes back to the backup's choice, or to no choice if the backup had none.
  if (saved.is_object() && saved.contains("appliedId")) {
    live["appliedId"] = saved["appliedId"];
  } else {
    live.erase("appliedId");
  }
  // If the backup's list is empty and the live one holds the own entry and another, only the other
  // remains. Entries added since the backup are kept.
  if (!own_element_in(saved)) {
    if (auto it = live.find("entries"); it != live.end()) drop_own_entry(*it);
  }
  if (worth_keeping(live, had_meta)) {
    // Nothing changed since the backup: put its bytes back, formatting included.
    if (had_meta && live == saved) {
      // If the bytes cannot be copied, control falls through to writing the same value in rendered
      // form.
      if (auto bytes = read_existing(dir / "_meta.json"); bytes && write_atomic(meta_path, *bytes)) return {};
    }
    return write_json_atomic(meta_path, live);
  }
  std::error_code ec;
  fs::remove(meta_path, ec);
  if (ec) return fail(meta_delete_error(ec.message()));
  return {};
}

// Brings the own entry back to its state at backup time, which may mean deleting it.
Status restore_own_entry(const fs::path& home, const fs::path& dir, bool had_entry) {
  const fs::path target = claude_desktop_entry_path(home, kOwnEntryId);
  std::error_code ec;
  if (had_entry) {
    auto bytes = read_existing(dir / "entry.json");
    if (!bytes) return fail(fmt::format("读备份失败：{}", bytes.error()));
    // The library folder may have gone since the backup.
    fs::create_directories(target.parent_path(), ec);
    if (auto w = write_atomic(target, *bytes); !w) return fail(put_back_error(w.error()));
    return {};
  }
  if (path_exists(target)) return delete_claude_desktop_entry(home);
  return {};
}

Status restore_others(const fs::path& home, const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir / "others", ec);
  // A backup made when there were no other entries has no such folder, so this is success.
  if (ec) return {};
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!is_valid_utf8(name) || !name.ends_with(".json")) continue;
    // Five is the length of ".json".
    std::string_view stem = std::string_view(name).substr(0, name.size() - 5);
    // The own id is left to restore_own_entry, which may just have deleted that file; a copy here
    // would bring it back.
    if (is_uuid_text(stem) && stem != kOwnEntryId) names.push_back(std::move(name));
  }
  for (const auto& name : names) {
    const fs::path target = home / "configLibrary" / name;
    // An entry that still exists keeps its present content; only missing ones are put back.
    if (path_exists(target)) continue;
    auto bytes = read_existing(dir / "others" / name);
    if (!bytes) return fail(fmt::format("读备份失败：{}", bytes.error()));
    fs::create_directories(target.parent_path(), ec);
    if (auto w = write_atomic(target, *bytes); !w) return fail(put_back_error(w.error()));
  }
  return {};
}

}  // namespace

std::string meta_delete_error(std::string_view e) { return fmt::format("删除 _meta.json 失败：{}", e); }
std::string put_back_error(std::string_view e) { return fmt::format("放回设置失败：{}", e); }

Status backup_claude_desktop(const fs::path& home, const fs::path& dest, std::string_view reason) {
  if (auto made = make_backup_folder(dest); !made) return made;

  const fs::path meta = claude_desktop_meta_path(home);
  // Recorded before copying, so the manifest tells "was absent" apart from a failed copy, which
  // ends the backup instead.
  const bool had_meta = is_regular(meta);
  if (had_meta) {
    auto bytes = read_existing(meta);
    if (!bytes) return fail(fmt::format("备份 _meta.json 失败：{}", bytes.error()));
    if (auto w = write_atomic(dest / "_meta.json", *bytes); !w) return fail(fmt::format("备份 _meta.json 失败：{}", w.error()));
  }
  const fs::path entry = claude_desktop_entry_path(home, kOwnEntryId);
  const bool had_entry = is_regular(entry);
  if (had_entry) {
    auto bytes = read_existing(entry);
    if (!bytes) return fail(fmt::format("备份设置失败：{}", bytes.error()));
    if (auto w = write_atomic(dest / "entry.json", *bytes); !w) return fail(fmt::format("备份设置失败：{}", w.error()));
  }
  for (const auto& [name, path] : list_claude_desktop_entries(home)) {
    auto bytes = read_existing(path);
    // Other entries are copied as far as possible: an unreadable one is skipped, whereas a failure
    // with the index or the own entry ends the backup.
    if (!bytes) continue;
    std::error_code ec;
    // Made when the first entry is copied; in later rounds it already exists, which is no error.
    fs::create_directory(dest / "others", ec);
    ::chmod((dest / "others").c_str(), 0700);
    (void)write_atomic(dest / "others" / name, *bytes);
  }

  Json manifest = Json::object();
  manifest["made_at"] = local_time_text("%Y-%m-%d %H:%M:%S");
  manifest["reason"] = reason;
  // A restore goes by these flags, not by the files it finds: had_entry false makes it delete a
  // live own entry.
  manifest["had_meta"] = had_meta;
  manifest["had_entry"] = had_entry;
  manifest["root"] = home.string();
  return write_backup_manifest(dest, manifest);
}

Result<fs::path> new_claude_desktop_backup(const fs::path& home, const fs::path& backups, std::string_view reason) {
  return new_tool_backup(backups, [&](const fs::path& dest) { return backup_claude_desktop(home, dest, reason); });
}

Status restore_claude_desktop(const fs::path& home, const fs::path& dir) {
  auto text = read_file_bytes(dir / "manifest.json");
  // A missing manifest and an unreadable one get the same answer, before any live file is changed.
  if (!text || !*text) return fail("找不到该备份");
  auto manifest = parse_manifest(**text);
  if (!manifest) return fail(fmt::format("无法读取备份清单：{}", manifest.error()));
  if (auto s = restore_index(home, dir, manifest->had_meta); !s) return s;
  if (auto s = restore_own_entry(home, dir, manifest->had_entry); !s) return s;
  return restore_others(home, dir);
}

}  // namespace zevo
