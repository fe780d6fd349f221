// Where the project's sources are, for tests that read fixture files.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace zevo::testing {

// ZEVO_SOURCE_DIR (set by CTest), else the folder this header lies in, one up.
inline std::filesystem::path source_dir() {
  if (const char* dir = std::getenv("ZEVO_SOURCE_DIR"); dir && *dir) return dir;
  return std::filesystem::path(__FILE__).parent_path().parent_path();
}

}  // namespace zevo::testing
