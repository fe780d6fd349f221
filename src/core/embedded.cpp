/*
 * Finds a compiled-in file by a linear scan for its exact path.
 */
#include "core/embedded.h"

namespace zevo {

std::optional<std::string_view> embedded_file(std::string_view path) {
  for (const auto& f : embedded_files()) {
    if (f.path == path) return f.bytes;
  }
  return std::nullopt;
}

}  // namespace zevo
