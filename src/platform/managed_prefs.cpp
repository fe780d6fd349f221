#include "platform/managed_prefs.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/file_read.h"

namespace zevo {
namespace fs = std::filesystem;

namespace {

std::uint64_t big_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// libplist asserts (and so aborts the process) when asked for a key whose
// text holds U+0000, which only a binary list's UTF-16 text can carry. Such a
// list, or one whose object table cannot be followed, is refused unread.
bool binary_plist_safe(std::string_view data) {
  constexpr std::string_view kMagic = "bplist00";
  constexpr std::size_t kTrailer = 32;
  if (!data.starts_with(kMagic)) return true;
  if (data.size() < kMagic.size() + kTrailer) return false;
  const std::size_t end = data.size() - kTrailer;
  const std::size_t offset_size = static_cast<unsigned char>(data[end + 6]);
  const std::uint64_t count = big_endian(data, end + 8, 8);
  const std::uint64_t table = big_endian(data, end + 24, 8);
  if (offset_size < 1 || offset_size > 8 || table > end || count > (end - table) / offset_size) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = big_endian(data, table + i * offset_size, offset_size);
    if (at >= end) return false;
    const auto marker = static_cast<unsigned char>(data[at]);
    if (marker >> 4 != 0x6) continue;
    std::uint64_t units = marker & 0xF;
    std::size_t text = at + 1;
    if (units == 0xF) {
      if (text >= end) return false;
      const auto int_marker = static_cast<unsigned char>(data[text]);
      const std::size_t width = std::size_t{1} << (int_marker & 0xF);
      if (int_marker >> 4 != 0x1 || width > 8 || width > end - text - 1) return false;
      units = big_endian(data, text + 1, width);
      text += 1 + width;
    }
    if (units > (end - text) / 2) return false;
    for (std::uint64_t u = 0; u < units; ++u) {
      if (data[text + 2 * u] == 0 && data[text + 2 * u + 1] == 0) return false;
    }
  }
  return true;
}

}  // namespace

fs::path managed_preferences_dir() { return "/etc/claude-desktop/managed-preferences"; }

std::optional<std::vector<std::string>> plist_dict_keys(const fs::path& file) {
  std::error_code ec;
  // Preference lists are small; a huge file is not one.
  if (auto size = fs::file_size(file, ec); ec || size > (8u << 20)) return std::nullopt;
  auto data = read_file_bytes(file);
  if (!data || !*data || (*data)->empty() || !binary_plist_safe(**data)) return std::nullopt;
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
