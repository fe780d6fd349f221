/*
 * Answers the web interface's question about the rules in force by reading one shared record and
 * turning it into JSON.
 */
#include "rules/commands.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/command_table.h"
#include "rules/load.h"
#include "rules/lookup.h"

namespace zevo {

namespace {

// {paused: the Codex pause notice or null, too_old, label}.
Json rules_info(App& app) {
  // All three fields come from this one record, so they agree even if a refresh replaces the rules
  // meanwhile.
  const auto loaded = rules_in_force(app);
  const auto paused = pause_message(loaded->rules, "codex");
  return Json{{"paused", paused ? Json(*paused) : Json(nullptr)},
              {"too_old", rules_too_old(*loaded)},
              {"label", rules_label(loaded->rules, loaded->source)}};
}

}  // namespace

void register_rules_commands(CommandTable& table) {
  table.add({"rules_info", CommandKind::Sync, {}, [](App& app, const Args&, const CallContext&) -> Result<Json> {
               return rules_info(app);
             }});
}

}  // namespace zevo
