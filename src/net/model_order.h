// Which model ids suit Codex and Claude tools, and the two fixed orders that
// put the likely choice first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zevo {

struct GptVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  auto operator<=>(const GptVersion&) const = default;
};

// (major, minor) from the digits and dots after "gpt-"; (0, 0) for other ids.
GptVersion gpt_version(std::string_view id);

// True when a sorts before b in a Codex list: current first, higher version,
// "-sol" first, then bytes.
bool codex_model_cmp(std::string_view a, std::string_view b, std::string_view current);

// True when a sorts before b in a Claude list: reference first, then opus,
// sonnet, the rest; descending bytes within a class.
bool model_rank_cmp(std::string_view a, std::string_view b, std::string_view reference);

// The "gpt-" ids Codex can use (at most 80 bytes, plain characters, no
// image/audio/... models), once each, in Codex order.
std::vector<std::string> filter_codex_models(std::vector<std::string> ids, std::string_view current);

// The "claude-" ids (at least 7 bytes), once each, in Claude order around reference.
std::vector<std::string> sort_claude_models(std::vector<std::string> ids, std::string_view reference);

// The Codex list followed, when include_claude, by the Claude list without a reference.
std::vector<std::string> codex_model_choices(const std::vector<std::string>& ids, std::string_view current,
                                             bool include_claude);

// The built-in ids that stand in when the demo or developer path gets no list.
const std::vector<std::string>& fallback_model_ids();
inline constexpr std::string_view kDefaultCodexModel = "gpt-6.2-sol";

}  // namespace zevo
