/*
 * Settles one model id for each Claude tier, from the rules where possible and otherwise from the
 * offered list. Tiers are handled independently, and a result's index is its tier, the order
 * apply_claude_code_rules reads them in.
 */
#include "claude/models.h"

#include <algorithm>

#include "rules/lookup.h"

namespace zevo {

std::array<std::optional<std::string>, 3> pick_claude_tier_models(const Rules& rules,
                                                                  const std::vector<std::string>& offered, bool check) {
  std::array<std::optional<std::string>, 3> out;
  const Tool* tool = find_tool(rules.tools, "claude_code");
  if (!tool) return out;
  constexpr std::array<std::string_view, 3> kTiers = {"opus", "sonnet", "haiku"};
  for (std::size_t i = 0; i < kTiers.size(); ++i) {
    auto entry = tool->choices.model.tiers.find(std::string(kTiers[i]));
    // A tier the rules leave out stays empty, even if a matching id is offered.
    if (entry == tool->choices.model.tiers.end()) continue;
    if (!check || std::find(offered.begin(), offered.end(), entry->second) != offered.end()) {
      out[i] = entry->second;
      continue;
    }
    // "-opus" is found in "claude-opus-x" but not in "opus-x".
    const std::string needle = "-" + std::string(kTiers[i]);
    for (const auto& id : offered) {
      if (id.find(needle) != std::string::npos) {
        out[i] = id;
        break;
      }
    }
  }
  return out;
}

}  // namespace zevo
