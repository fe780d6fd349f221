#include "backups/list.h"

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/file_read.h"
#include "core/json_limited.h"
#include "core/text.h"

namespace zevo {
namespace fs = std::filesystem;

namespace {

Json member_or_null(const Json& manifest, const char* key) {
  if (!manifest.is_object()) return nullptr;
  auto it = manifest.find(key);
  return it == manifest.end() ? Json(nullptr) : *it;
}

const std::string& at_text(const Json& entry) {
  static const std::string kEmpty;
  const Json& at = entry["at"];
  return at.is_string() ? at.get_ref<const std::string&>() : kEmpty;
}

// Folder names are bytes; the page gets text with U+FFFD for invalid UTF-8.
std::string valid_text(const std::string& name) {
  if (is_valid_utf8(name)) return name;
  return Json::parse(Json(name).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

}  // namespace

std::optional<Json> backup_entry(const fs::path& dir) {
  const fs::path manifest_path = dir / "manifest.json";
  std::error_code ec;
  if (!fs::is_regular_file(manifest_path, ec)) return std::nullopt;
  auto bytes = read_file_bytes(manifest_path);
  if (!bytes || !*bytes) return std::nullopt;
  Json manifest = parse_json_limited(**bytes);
  if (manifest.is_discarded()) return std::nullopt;
  const std::string id = dir.filename().string();
  Json entry = Json::object();
  entry["id"] = valid_text(id);
  entry["first"] = id == "first";
  entry["at"] = member_or_null(manifest, "made_at");
  entry["reason"] = member_or_null(manifest, "reason");
  return entry;
}

Json list_tool_backups(const fs::path& folder) {
  std::vector<fs::path> dirs;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) dirs.push_back(it->path());
  std::sort(dirs.begin(), dirs.end());
  std::vector<Json> entries;
  for (const auto& dir : dirs) {
    if (auto entry = backup_entry(dir)) entries.push_back(std::move(*entry));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Json& a, const Json& b) { return at_text(a) > at_text(b); });
  if (entries.size() > kMaxListedBackups) entries.resize(kMaxListedBackups);
  Json out = Json::array();
  for (auto& e : entries) out.push_back(std::move(e));
  return out;
}

}  // namespace zevo
