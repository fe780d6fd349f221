/*
 * Splits .env text into lines and extracts the value of a ZEVO_API_KEY line; the results are
 * views, so the caller's text must outlive them.
 */
#include "codex/env_file.h"

#include <optional>

#include "codex/config.h"
#include "core/text.h"

namespace zevo {

std::vector<std::string_view> env_file_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Only a "\r" before "\n" belongs to the line end; an unterminated last line "a\r" keeps it.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::optional<std::string_view> env_key_line_value(std::string_view line) {
  std::string_view t = trim(line);
  if (t.empty()) return std::nullopt;
  line = line.substr(static_cast<std::size_t>(t.data() - line.data()));  // leading white space only
  // For a line that is just the name, substr gives an empty view, so the answer is none.
  if (!line.starts_with(kZevoKeyVariable) || line.substr(kZevoKeyVariable.size(), 1) != "=") return std::nullopt;
  return line.substr(kZevoKeyVariable.size() + 1);
}

}  // namespace zevo
