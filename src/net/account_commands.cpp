/*
 * Fills a CommandTable with the commands that lead into the account, bridge and top-up functions.
 * Each entry declares its arguments by name and type, and its lambda reads them by the same names,
 * so both must change together. The account functions that block on the bridge are Task commands,
 * while the page's replies are Sync and its ask for calls is Held.
 */
#include "net/account_commands.h"

#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "net/account.h"
#include "net/bridge.h"
#include "net/topup.h"

namespace zevo {
namespace {

// Success becomes JSON null, and a failure keeps its error text.
Result<Json> done(Status status) {
  if (!status) return fail(status.error());
  return Json(nullptr);
}

}  // namespace

void register_account_commands(CommandTable& table) {
  using enum ArgType;
  using enum CommandKind;
  // The nonce is known only to the bridge page script; replies without it are dropped.
  table.add({"bridge_reply", Sync, {{"id", Unsigned}, {"payload", Value}, {"nonce", OptText}},
             [](App& app, const Args& a, const CallContext& ctx) -> Result<Json> {
               // The answer is null even when the reply is dropped, so the sender can't tell the
               // difference.
               bridge_reply(app, ctx.view, a.unsigned_int("id"), a.value("payload"), a.opt_text("nonce"));
               return Json(nullptr);
             }});
  // The bridge page's ask for calls, held until there are some.
  Command next{"bridge_next", Held, {{"nonce", OptText}}, nullptr};
  // The reply moves on into the outbox and may be called long after this handler has returned.
  next.held = [](App& app, const Args& a, const CallContext& ctx, Reply reply) {
    bridge_next(app, ctx.view, a.opt_text("nonce"), std::move(reply));
  };
  table.add(std::move(next));
  table.add({"account_overview", Task, {}, [](App& app, const Args&, const CallContext&) { return account_overview(app); }});
  table.add({"account_balance", Task, {}, [](App& app, const Args&, const CallContext&) { return account_balance(app); }});
  table.add({"account_call", Task, {{"op", Text}, {"args", Value}}, [](App& app, const Args& a, const CallContext&) {
               return account_call(app, a.text("op"), a.value("args"));
             }});
  table.add({"session_check", Task, {}, [](App& app, const Args&, const CallContext&) { return session_check(app); }});
  table.add({"logout", Task, {}, [](App& app, const Args&, const CallContext&) -> Result<Json> {
               logout(app);
               return Json(nullptr);
             }});
  table.add({"key_copy", Task, {{"id", Unsigned}}, [](App& app, const Args& a, const CallContext&) {
               return done(key_copy(app, a.unsigned_int("id")));
             }});
  table.add({"topup_pay", Task, {{"amount", Unsigned}, {"method", Text}}, [](App& app, const Args& a, const CallContext&) {
               return topup_pay(app, a.unsigned_int("amount"), a.text("method"));
             }});
}

}  // namespace zevo
