#include "net/account_commands.h"

#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "net/bridge.h"

namespace zevo {

void register_account_commands(CommandTable& table) {
  using enum ArgType;
  table.add({"bridge_reply", CommandKind::Sync, {{"id", Unsigned}, {"payload", Value}, {"nonce", OptText}},
             [](App& app, const Args& a, const CallContext& ctx) -> Result<Json> {
               bridge_reply(app, ctx.view, a.unsigned_int("id"), a.value("payload"), a.opt_text("nonce"));
               return Json(nullptr);
             }});
}

}  // namespace zevo
