// Reading a whole file, telling "not there" apart from "cannot read".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace zevo {

// The file's bytes; none when nothing exists at path; the system's error
// text for any other failure (a folder, no permission, ...).
Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& path);

// The file's bytes; none when it is missing or cannot be read. Unlike
// std::ifstream, the descriptor is never handed on to a program started
// meanwhile.
std::optional<std::string> read_file_or_none(const std::filesystem::path& path);

}  // namespace zevo
