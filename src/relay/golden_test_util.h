// Golden files of the relay's conversion tests, under src/relay/testdata/.
// With ZEVO_UPDATE_GOLDEN=1 the tests write what they produce instead of
// comparing, so a reviewed change of output is one run and a diff.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zevo::golden {

inline std::filesystem::path dir() {
  const char* root = std::getenv("ZEVO_SOURCE_DIR");
  return std::filesystem::path(root ? root : ".") / "src" / "relay" / "testdata";
}

inline bool updating() {
  const char* v = std::getenv("ZEVO_UPDATE_GOLDEN");
  return v && std::string(v) == "1";
}

inline std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace zevo::golden
