#include "testing/bundle.h"

#include <plist/plist.h>

#include <fstream>

namespace zevo::testing {

void write_bundle(const std::filesystem::path& bundle, const std::map<std::string, std::string>& keys, bool binary) {
  std::filesystem::create_directories(bundle / "Contents");
  plist_t dict = plist_new_dict();
  for (const auto& [key, value] : keys) plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
  char* data = nullptr;
  uint32_t length = 0;
  if (binary) {
    plist_to_bin(dict, &data, &length);
  } else {
    plist_to_xml(dict, &data, &length);
  }
  std::ofstream(bundle / "Contents" / "Info.plist", std::ios::binary).write(data, length);
  std::free(data);
  plist_free(dict);
}

}  // namespace zevo::testing
