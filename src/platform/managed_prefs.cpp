#include "platform/managed_prefs.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

#include "core/file_read.h"

namespace zevo {
namespace fs = std::filesystem;

fs::path managed_preferences_dir() { return "/etc/claude-desktop/managed-preferences"; }

std::optional<std::vector<std::string>> plist_dict_keys(const fs::path& file) {
  std::error_code ec;
  // Preference lists are small; a huge file is not one.
  if (auto size = fs::file_size(file, ec); ec || size > (8u << 20)) return std::nullopt;
  auto data = read_file_bytes(file);
  if (!data || !*data || (*data)->empty()) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory((*data)->data(), static_cast<uint32_t>((*data)->size()), &root);
  if (!root) return std::nullopt;
  std::unique_ptr<void, decltype(&plist_free)> owner(root, &plist_free);
  if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  std::vector<std::string> keys;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(root, &it);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(root, it, &key, &value);
    if (!key) break;
    keys.emplace_back(key);
    std::free(key);
  }
  std::free(it);
  return keys;
}

}  // namespace zevo
