/*
 * Brings the relay up in a fixed order: read or make the settings, bind the port, build the shared
 * state, start serving, then publish the address in app.state. The background task wraps this,
 * repairs the Codex address once a base is published, and refreshes the rules whether or not the
 * relay started.
 */
#include "relay/start.h"

#include <fmt/format.h>

#include "app/app.h"
#include "app/data_dir.h"
#include "app/log.h"
#include "relay/codex_parking.h"
#include "relay/settings.h"
#include "rules/load.h"
#include "rules/lookup.h"

namespace zevo {

std::unique_ptr<RelayServer> start_local_relay(App& app, RelayBases bases) {
  const auto dir = data_dir(app);
  auto config = read_relay_json(dir);
  if (!config) {
    config = new_relay_config();
    if (!config) {
      log_error(app, "本机转换：本机转换起不来：拿不到安全的随机数");
      return nullptr;
    }
    write_relay_json(dir, *config);
  }
  auto server = RelayServer::bind(config->port);
  if (!server) {
    log_error(app, "本机转换：本机转换起不来：端口都被占了");
    return nullptr;
  }
  // Built only after bind, because the state needs the port really taken, which may differ from
  // the configured one.
  auto state = std::make_shared<RelayState>(config->token, server->port(), relay_http_client(), std::move(bases));
  server->start(state);
  // Saved so that the next start asks first for the port that worked.
  if (server->port() != config->port) {
    config->port = server->port();
    write_relay_json(dir, *config);
  }
  app.state.local_relay_base.set(fmt::format("http://127.0.0.1:{}/{}/v1", state->port, state->token));
  app.state.relay_state.set(state);
  relay_running.exchange(true);
  return server;
}

void relay_start_task(App& app) {
  // The bases stay as they are now, whatever the refresh below brings.
  RelayBases bases{openai_base_url(app), service_origin(rules_in_force(app)->rules)};
  // Copied before bases is moved into the starter below.
  const std::string openai_base = bases.openai_base;
  // Never stopped: the relay serves until the process ends.
  static RelayServer* server = start_local_relay(app, std::move(bases)).release();
  if (server) {
    if (auto local = app.state.local_relay_base.get()) restore_codex_relay_address(app, *local, openai_base);
  }
  refresh_rules(app);
}

}  // namespace zevo
