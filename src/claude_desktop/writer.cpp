#include "claude_desktop/writer.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "claude_desktop/state.h"
#include "core/atomic_write.h"
#include "core/json_doc.h"
#include "core/text.h"

namespace zevo {
namespace {

constexpr std::uintmax_t kMaxEntryBytes = 1u << 20;
constexpr std::size_t kMaxListed = 50;

bool is_own_element(const Json& item) {
  return item.is_object() && json_str_field(item, "id") == kOwnEntryId;
}

std::string strip_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

}  // namespace

Status write_json_atomic(const fs::path& path, const Json& value) {
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(fmt::format("无法创建 {}：{}", parent.string(), ec.message()));
  }
  if (auto w = write_atomic(path, render_json_document(value)); !w) {
    return fail(fmt::format("写入 {} 失败：{}", path.filename().string(), w.error()));
  }
  return {};
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

Status delete_claude_desktop_entry(const fs::path& home) {
  std::error_code ec;
  fs::remove(claude_desktop_entry_path(home, kOwnEntryId), ec);
  if (ec) return fail(fmt::format("删除设置失败：{}", ec.message()));
  return {};
}

void drop_own_entry(Json& entries) {
  if (!entries.is_array()) return;
  Json kept = Json::array();
  for (auto& item : entries) {
    if (!is_own_element(item)) kept.push_back(std::move(item));
  }
  entries = std::move(kept);
}

std::vector<std::pair<std::string, fs::path>> list_claude_desktop_entries(const fs::path& home) {
  std::vector<std::pair<std::string, fs::path>> found;
  const fs::path dir = home / "configLibrary";
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!is_valid_utf8(name) || !name.ends_with(".json")) continue;
    const std::string_view stem = std::string_view(name).substr(0, name.size() - 5);
    if (!is_uuid_text(stem) || stem == kOwnEntryId) continue;
    std::error_code st_ec;
    auto status = it->symlink_status(st_ec);
    if (st_ec || !fs::is_regular_file(status)) continue;
    auto size = it->file_size(st_ec);
    if (st_ec || size > kMaxEntryBytes) continue;
    found.emplace_back(name, dir / name);
  }
  std::sort(found.begin(), found.end());
  if (found.size() > kMaxListed) found.resize(kMaxListed);
  return found;
}

Status write_claude_desktop_entry(const fs::path& home, std::string_view base_url, std::string_view key,
                                  const std::vector<std::string>& models) {
  if (is_blank(key)) return fail("密钥为空");
  auto meta_read = read_json_settings_file(claude_desktop_meta_path(home));
  if (!meta_read) return fail(meta_read.error());
  Json meta = *meta_read ? std::move(**meta_read) : Json::object();
  if (!meta.is_object()) return fail("_meta.json 格式错误");

  const fs::path entry_path = claude_desktop_entry_path(home, kOwnEntryId);
  Json entry = Json::object();
  if (auto old = read_json_settings_file(entry_path); old && *old && (*old)->is_object()) entry = std::move(**old);
  entry["inferenceProvider"] = "gateway";
  entry["inferenceGatewayBaseUrl"] = strip_trailing_slashes(base_url);
  entry["inferenceGatewayApiKey"] = std::string(key);
  entry["inferenceGatewayAuthScheme"] = "bearer";
  if (models.empty()) {
    entry.erase("inferenceModels");
  } else {
    entry["inferenceModels"] = models;
  }
  entry["deploymentMode"] = "3p";

  const fs::path library = home / "configLibrary";
  std::error_code ec;
  fs::create_directories(library, ec);
  if (ec) return fail(fmt::format("无法创建 {}：{}", library.string(), ec.message()));
  if (auto w = write_atomic(entry_path, render_json_document(entry)); !w) {
    return fail(fmt::format("写入设置失败：{}", w.error()));
  }

  Json& entries = meta["entries"];
  if (!entries.is_array()) entries = Json::array();
  if (std::none_of(entries.begin(), entries.end(), is_own_element)) {
    Json own = Json::object();
    own["id"] = std::string(kOwnEntryId);
    own["name"] = "Zevo";
    entries.push_back(std::move(own));
  }
  meta["appliedId"] = std::string(kOwnEntryId);
  return write_json_atomic(claude_desktop_meta_path(home), meta);
}

}  // namespace zevo
