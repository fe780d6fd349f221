// The questions every part of the app asks the rules: the service's host and
// origin, Codex's API base, the active tool entry, a pause, what an error text
// means, which variant applies, where a config file lies, which model and
// effort to pick. All pure except openai_base_url and codex_pan, which read
// the rules in force; none fails.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/rules.h"

namespace zevo {

class App;

// Host of the "openai" endpoint; the service domain when there is none usable.
std::string service_host(const std::map<std::string, std::string>& endpoints);
// "scheme://host[:port]" of the "openai" endpoint (else the first endpoint);
// "https://{domain}" when that URL does not parse.
std::string service_origin(const Rules& rules);
// The "openai" endpoint as written; "https://{domain}/v1" without one.
std::string openai_base_url(App& app);

// The first enabled tool with this id.
const Tool* find_tool(const std::vector<Tool>& tools, std::string_view id);
// The pause notice when the pause covers this tool (an empty list covers all).
std::optional<std::string> pause_message(const Rules& rules, std::string_view tool_id);
// The "means" word of the first rule with a fragment in text (Unicode lower case).
std::optional<std::string> classify_error(const std::vector<ErrorRule>& rules, std::string_view text);
// The first variant whose conditions hold; os is "mac" in this app.
const Variant* pick_variant(const std::vector<Variant>& variants, const std::optional<std::string>& tool_version,
                            std::string_view os, const std::optional<std::string>& model);
// "{codex_home}/x" and "{claude_home}/x" under the given homes; other texts as they are.
std::filesystem::path expand_home_path(const std::filesystem::path& codex_home, const std::filesystem::path& claude_home,
                                       std::string_view path);
// The download block of the first "codex" tool (enabled or not) of the rules in force.
std::optional<Download> codex_pan(App& app);

// Starts with "claude-", ignoring ASCII case.
bool is_claude_model(std::string_view model);
// The first present preference that is offered, else the first offered name.
std::optional<std::string> pick_available(const std::vector<std::string>& offered,
                                          const std::vector<std::optional<std::string>>& preferred);
// The first entry other than name.
std::optional<std::string> first_other(const std::vector<std::string>& names, std::string_view name);
// The first proposal that is exactly "low", "medium" or "high", else fallback.
std::string pick_effort(const std::vector<std::optional<std::string>>& proposals, std::string_view fallback);
// The enabled codex tool's default effort when it is low/medium/high, else "medium".
std::string codex_default_effort(const std::vector<Tool>& tools);
// first, then the opus, sonnet, haiku and fable models of the claude_desktop
// tool (built-in models where the rules name none). With only_offered, a tier
// model not offered is replaced by the first offered id containing "-{tier}",
// or left out. No name twice.
std::vector<std::string> claude_desktop_models(const std::vector<Tool>& tools, const std::vector<std::string>& offered,
                                               bool only_offered, const std::string& first);

}  // namespace zevo
