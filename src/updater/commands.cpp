#include "updater/commands.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/command_table.h"
#include "app/data_dir.h"
#include "relay/codex_parking.h"
#include "rules/lookup.h"
#include "updater/config.h"
#include "updater/update_check.h"

namespace zevo {
namespace {

Json stage_answer(const std::string& stage, const std::optional<std::string>& version) {
  return Json{{"stage", stage}, {"version", version ? Json(*version) : Json(nullptr)}};
}

Result<Json> update_state(App& app, const Args&, const CallContext&) {
  UpdateStatus status = app.upd.status.get();
  if (status.stage.empty()) status.stage = "none";
  return update_event_payload(status);
}

// Commands take a version the roll-out still holds back, so the install id is not read.
Result<Json> update_check(App& app, const Args&, const CallContext&) {
  if (auto status = app.upd.status.get(); status.stage == "ready") return stage_answer("ready", status.version);
  if (!updater_check_and_download(app, data_dir(app), true)) return Json{{"stage", "error"}};
  const UpdateStatus status = app.upd.status.get();
  if (status.stage == "ready" || status.stage == "downloading") return stage_answer(status.stage, status.version);
  if (status.stage == "error") set_update_stage(app, UpdateStatus{"none", std::nullopt, std::nullopt, std::nullopt});
  return Json{{"stage", "none"}};
}

Result<Json> update_apply(App& app, const Args& args, const CallContext&) {
  if (app.upd.status.get().stage != "ready" && args.opt_boolean("force").value_or(false)) {
    if (auto checked = updater_check_and_download(app, data_dir(app), true); !checked) return fail(checked.error());
  }
  if (app.upd.status.get().stage != "ready") return fail("还没有下好的新版本");
  const auto config = updater_config(app);
  if (!config->bundle || !config->restart) return fail("还没有下好的新版本");
  // The restart replaces the process in place: no exit work runs after it,
  // so Codex leaves this run's relay address first, as at a normal exit.
  park_codex_relay_on_exit(app);
  if (auto restarted = config->restart(*config->bundle / config->executable); !restarted) {
    if (auto local = app.state.local_relay_base.get()) restore_codex_relay_address(app, *local, openai_base_url(app));
    return fail(restarted.error());
  }
  return Json(nullptr);
}

}  // namespace

void register_updater_commands(CommandTable& table) {
  using enum CommandKind;
  table.add({"update_state", Sync, {}, update_state});
  table.add({"update_check", Task, {}, update_check});
  table.add({"update_apply", Task, {{"force", ArgType::OptBoolean}}, update_apply});
}

}  // namespace zevo
