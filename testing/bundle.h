// Writes a minimal application bundle (Contents/Info.plist) for tests.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace zevo::testing {

// Creates bundle/Contents/Info.plist holding the given text keys, as an XML
// or a binary property list.
void write_bundle(const std::filesystem::path& bundle, const std::map<std::string, std::string>& keys,
                  bool binary = false);

}  // namespace zevo::testing
