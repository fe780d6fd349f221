// Files of ui/ compiled into the binary, looked up by their path below ui/.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace zevo {

struct EmbeddedFile {
  std::string_view path;  // e.g. "index.html", "js/app.js"
  std::string_view bytes;
};

std::span<const EmbeddedFile> embedded_files();

// The bytes of ui/<path>, or none.
std::optional<std::string_view> embedded_file(std::string_view path);

}  // namespace zevo
