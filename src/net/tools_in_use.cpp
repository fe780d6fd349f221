#include "net/tools_in_use.h"

#include <nlohmann/json.hpp>

#include "claude/paths.h"
#include "claude/state.h"
#include "codex/config.h"
#include "codex/detect.h"
#include "core/build_settings.h"
#include "net/model_lists.h"
#include "rules/lookup.h"
#include "rules/rules.h"

namespace zevo {

Json models_in_use(const Rules& rules) {
  const std::string host = service_host(rules.endpoints);
  Json codex = nullptr;
  if (auto home = codex_home()) {
    auto state = read_codex_config_state(*home, host);
    if (state && state->linked == CodexProviderKind::zevo && state->model) codex = *state->model;
  }
  Json claude = nullptr;
  if (auto home = claude_code_home()) {
    auto state = read_claude_state(*home, host);
    if (state && state->linked == CodexProviderKind::zevo) {
      claude = state->model ? *state->model : claude_code_default_model(rules.tools);
    }
  }
  Json out = Json::object();
  out["codex"] = std::move(codex);
  out["claude_code"] = std::move(claude);
  return out;
}

Json codex_effort() {
  auto home = codex_home();
  if (!home) return nullptr;
  auto state = read_codex_config_state(*home, kServiceDomain);
  return state && state->effort ? Json(*state->effort) : Json(nullptr);
}

}  // namespace zevo
