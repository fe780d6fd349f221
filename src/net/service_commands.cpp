#include "net/service_commands.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/command_table.h"
#include "app/switches.h"
#include "core/build_settings.h"
#include "modelstatus/status_fetch.h"
#include "net/http_client.h"
#include "net/model_lists.h"
#include "net/service_status.h"
#include "net/tools_in_use.h"
#include "rules/load.h"
#include "rules/lookup.h"

namespace zevo {

Json service_status(App& app, bool force) {
  const std::int64_t now = unix_now();
  auto text = fetch_status_lite(kAppVersion, force);
  auto map = text ? parse_status_lite(*text, now) : std::nullopt;
  Json out = Json::object();
  out["available"] = map.has_value();
  if (map) out["snapshot"] = status_snapshot(*text, *map, now);
  out["using"] = models_in_use(load_rules(app).rules);
  return out;
}

Json line_probe(App& app) {
  if (demo_mode()) return Json{{"ok", true}, {"ms", 180}};
  auto ms = probe_line_latency(probe_http_client(), service_origin(load_rules(app).rules));
  if (!ms) return Json{{"ok", false}};
  return Json{{"ok", true}, {"ms", *ms}};
}

void register_service_commands(CommandTable& table) {
  using enum ArgType;
  table.add(Command{"announcements", CommandKind::Task, {}, [](App&, const Args&, const CallContext&) {
                      return announcements_from(service_origin());
                    }});
  table.add(Command{"service_status", CommandKind::Task, {{"force", Boolean}},
                    [](App& app, const Args& args, const CallContext&) -> Result<Json> {
                      return service_status(app, args.boolean("force"));
                    }});
  table.add(Command{"line_probe", CommandKind::Task, {},
                    [](App& app, const Args&, const CallContext&) -> Result<Json> { return line_probe(app); }});
  table.add(Command{"setup_models", CommandKind::Task, {{"group", Text}, {"tool", OptText}},
                    [](App& app, const Args& args, const CallContext&) {
                      return setup_models(app, args.text("group"), args.opt_text("tool"));
                    }});
  table.add(Command{"list_models", CommandKind::Task, {}, [](App& app, const Args&, const CallContext&) {
                      return list_models_at(app, fixed_api_base());
                    }});
}

}  // namespace zevo
