// Starting the local relay: settings from relay.json (made when missing),
// the listener, the shared state, and publishing the relay's address.
#pragma once

#include <memory>

#include "relay/server.h"
#include "relay/state.h"

namespace zevo {

class App;

// Starts the relay towards bases and publishes it in app.state
// (local_relay_base, relay_state, then relay_running). On failure logs
// "本机转换：{}" and answers null; the caller keeps the server for as long as
// the relay should serve.
std::unique_ptr<RelayServer> start_local_relay(App& app, RelayBases bases);

// The background task the setup step starts once: starts the relay towards
// the bases of the rules in force, which then serves until the process ends,
// and afterwards refreshes the rules from the network.
void relay_start_task(App& app);

}  // namespace zevo
