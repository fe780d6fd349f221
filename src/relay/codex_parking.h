// Codex's "zevo" provider and the local relay across runs: at exit Codex is
// pointed at the service itself (the relay goes away with the app), and the
// next start points it back at the relay's new address.
#pragma once

#include <string>

namespace zevo {

class App;

// Start: rewrites the provider's base_url to local_url when it holds an older
// relay address, or the service's address that the last exit parked a Claude
// model on; then deletes the "relay-parked" marker. Failures are logged as
// "本机转换·改回本机：{}" and keep the marker.
void restore_codex_relay_address(App& app, const std::string& local_url, const std::string& openai_base);

// Exit: when the relay served in this run and Codex goes through a relay
// address, points it at the service's own address and leaves the marker.
// Failures are logged as "本机转换·退出前改走服务器：{}".
void park_codex_relay_on_exit(App& app);

}  // namespace zevo
