#include "platform/app_bundle.h"

#include <plist/plist.h>

#include <memory>

#include "core/file_read.h"

namespace zevo {
namespace {

// Info.plist files are a few KiB; anything this large is not one.
constexpr std::uintmax_t kMaxPlistBytes = 8u << 20;

std::optional<std::string> read_small_file(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec || size > kMaxPlistBytes) return std::nullopt;
  return read_file_or_none(path);
}

}  // namespace

std::optional<fs::path> enclosing_app_bundle(const fs::path& path) {
  for (fs::path p = path; !p.empty(); p = p.parent_path()) {
    if (p.filename().extension() == ".app") return p;
    if (p == p.parent_path()) break;
  }
  return std::nullopt;
}

std::optional<fs::path> running_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

std::optional<fs::path> running_app_bundle() {
  auto exe = running_executable();
  if (!exe) return std::nullopt;
  return enclosing_app_bundle(*exe);
}

std::optional<std::string> bundle_info_string(const fs::path& bundle, const char* key) {
  auto data = read_small_file(bundle / "Contents" / "Info.plist");
  if (!data || data->empty()) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(data->data(), static_cast<uint32_t>(data->size()), &root);
  if (!root) return std::nullopt;
  std::unique_ptr<void, decltype(&plist_free)> owner(root, &plist_free);
  if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  plist_t item = plist_dict_get_item(root, key);
  if (!item || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(item, &length);
  if (!text) return std::nullopt;
  return std::string(text, length);
}

std::optional<std::string> bundle_identifier(const fs::path& bundle) {
  return bundle_info_string(bundle, "CFBundleIdentifier");
}

}  // namespace zevo
