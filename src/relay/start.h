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

}  // namespace zevo
