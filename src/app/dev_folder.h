// The developer folder (ZEVO_DEV_DIR in developer mode) and the private files
// written into it. The folder is used only when it is a real directory of the
// current user that nobody else can write to, so another local user cannot
// plant scripts for the views or read the screenshots.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace zevo {

namespace fs = std::filesystem;

// The folder when it is safe to use (created 0700 when missing).
Result<fs::path> trusted_dev_dir(const fs::path& dir);

// ZEVO_DEV_DIR when developer mode is on and the folder is trusted.
std::optional<fs::path> dev_dir();

// Replaces a file's content; the file ends up 0600.
Status write_private_file(const fs::path& path, std::string_view text);

// Appends to a file, creating it 0600.
Status append_private_file(const fs::path& path, std::string_view text);

// A request name cleaned for use as a file name: trimmed, keeping only
// letters, digits, "-" and "_" (any script's letters and digits).
std::string clean_request_name(std::string_view text);

}  // namespace zevo
