// Codex's .env file: NAME=value lines.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace zevo {

// The lines of text; a line end is "\n" or "\r\n", and a final line end does
// not start another line.
std::vector<std::string_view> env_file_lines(std::string_view text);

// The rest of a line that sets ZEVO_API_KEY (white space before the name allowed).
std::optional<std::string_view> env_key_line_value(std::string_view line);

}  // namespace zevo
