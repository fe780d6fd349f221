#include "shell/shell_commands.h"

#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "shell/main_window.h"

namespace zevo {
namespace {

Result<Json> done(const Status& status) {
  if (!status) return fail(status.error());
  return Json(nullptr);
}

}  // namespace

void register_shell_commands(CommandTable& table) {
  table.add({"window_mode", CommandKind::Task, {{"mode", ArgType::Text}, {"animate", ArgType::Boolean}},
             [](App&, const Args& args, const CallContext&) {
               return done(set_main_window_mode(args.text("mode"), args.boolean("animate")));
             }});
  table.add({"ui_ready", CommandKind::Task, {{"mode", ArgType::Text}},
             [](App&, const Args& args, const CallContext&) { return done(main_window_ready(args.text("mode"))); }});
}

}  // namespace zevo
