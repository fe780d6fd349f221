#include "relay/commands.h"

#include "app/app.h"
#include "app/command_table.h"
#include "codex/config.h"
#include "codex/detect.h"
#include "core/build_settings.h"
#include "relay/info.h"
#include "relay/state.h"

namespace zevo {
namespace {

// Codex's provider is "zevo" at the relay's address; false when its configuration cannot be read.
bool codex_uses_relay() {
  auto home = codex_home();
  if (!home) return false;
  auto state = read_codex_config_state(*home, kServiceDomain);
  return state && state->via_local;
}

Result<Json> relay_info(App& app, const Args&, const CallContext&) {
  std::vector<RelayRecord> records;
  // The relay_state lock is taken before the ring's own lock, never the other way.
  app.state.relay_state.with([&](const std::shared_ptr<RelayState>& state) {
    if (state) records = relay_records(*state->records);
  });
  return relay_info_json(relay_running.load(), codex_uses_relay(), records);
}

}  // namespace

void register_relay_commands(CommandTable& table) {
  table.add({"relay_info", CommandKind::Inline, {}, relay_info});
}

}  // namespace zevo
