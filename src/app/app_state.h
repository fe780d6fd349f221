// AppState: the one object through which the subsystems share mutable state.
// UpdState: the self-update status. Both live as long as the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/locked.h"

namespace zevo {

struct BridgeOutbox;   // net/bridge: the calls waiting for the bridge page's ask
struct BridgeSlot;     // net/bridge: a one-shot reply slot of a pending bridge call
struct LoadedRules;    // rules/: the rules in force with their source
struct RelayState;     // relay/: the running relay's shared state
struct SiteLook;       // app/site_look: the site page's look and the asks waiting for a change
struct UpdaterConfig;  // updater/: endpoints, key, bundle and restart of the self-updater

struct AppState {
  Locked<std::map<std::uint64_t, std::shared_ptr<BridgeSlot>>> bridge_pending;
  std::atomic<std::uint64_t> bridge_seq{0};
  std::atomic<bool> bridge_ready{false};
  Locked<std::shared_ptr<BridgeOutbox>> bridge_outbox;  // made on first use
  Locked<std::deque<std::string>> recent_errors;  // oldest first, at most 5
  Locked<std::shared_ptr<const LoadedRules>> rules_slot;
  Locked<std::optional<std::string>> session_user;
  Locked<std::shared_ptr<SiteLook>> site_look;  // made on first use
  Locked<std::shared_ptr<RelayState>> relay_state;
  Locked<std::optional<std::string>> local_relay_base;
  std::atomic<bool> cancel_requested{false};
  std::atomic<bool> download_running{false};
  std::atomic<bool> codex_launching{false};
};

struct UpdateStatus {
  std::string stage;  // "" is reported as "none"
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::optional<double> pct;
};

struct UpdState {
  Locked<UpdateStatus> status;
  std::atomic<bool> busy{false};
  Locked<std::shared_ptr<const UpdaterConfig>> config;  // set on first use (updater/config.h)
};

// Set once by the relay's start task after its listener is bound; never cleared.
extern std::atomic<bool> relay_running;

}  // namespace zevo
