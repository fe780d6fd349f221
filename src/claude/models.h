// Model choices for Claude Code: the default model and the models of the
// three tiers (the order of the service's Claude models is
// sort_claude_models in net/model_order.h).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/model_lists.h"  // claude_code_default_model
#include "rules/rules.h"

namespace zevo {

// The opus, sonnet and haiku models of the enabled "claude_code" tool. With
// check, a tier model that is not offered becomes the first offered id
// containing "-{tier}", or none.
std::array<std::optional<std::string>, 3> pick_claude_tier_models(const Rules& rules,
                                                                  const std::vector<std::string>& offered, bool check);

}  // namespace zevo
