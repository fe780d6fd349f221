/*
 * Puts the window and site view commands into the command table. Each entry pairs a name and its
 * typed argument list with a lambda that reads the arguments by those same names, calls the shell
 * and passes the resulting Status through done.
 */
#include "shell/shell_commands.h"

#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "shell/main_window.h"
#include "shell/site_view.h"

namespace zevo {
namespace {

// Success becomes JSON null, an answer without a value; a failure keeps its error text.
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
  table.add({"site_show", CommandKind::Task,
             {{"page", ArgType::Text}, {"x", ArgType::Number}, {"y", ArgType::Number}, {"w", ArgType::Number},
              {"h", ArgType::Number}, {"theme", ArgType::Text}, {"reload", ArgType::Boolean}, {"look", ArgType::OptValue}},
             [](App& app, const Args& a, const CallContext&) {
               // The fields are filled by position, so this order must follow the struct: swapping
               // two of the four numbers would still compile.
               return done(site_show(app, SitePlacement{a.text("page"), a.number("x"), a.number("y"), a.number("w"),
                                                        a.number("h"), a.text("theme"), a.boolean("reload"),
                                                        a.opt_value("look")}));
             }});
  table.add({"site_hide", CommandKind::Task, {}, [](App&, const Args&, const CallContext&) { return done(site_hide()); }});
}

}  // namespace zevo
