// LinkStatus: the one vocabulary for "is this tool connected to the service",
// shared by the configuration checks, the live-test classification, the
// one-click flows and the diagnosis. Route: where a tool sends its requests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"

namespace zevo {

namespace link {
// The kinds, in their fixed order; each carries the one fact that explains it.
struct ConfigBroken { std::string message; bool operator==(const ConfigBroken&) const = default; };
struct Locked { std::string path; bool operator==(const Locked&) const = default; };
struct OtherVendor { std::optional<std::string> host; bool operator==(const OtherVendor&) const = default; };
struct NotConfigured { bool operator==(const NotConfigured&) const = default; };
// The provider id under which the service is configured by hand ("" when none).
struct ManualZevo { std::string provider; bool operator==(const ManualZevo&) const = default; };
struct WrongAddress { std::string found; bool operator==(const WrongAddress&) const = default; };
struct KeyMissing { bool operator==(const KeyMissing&) const = default; };
// The dotted key of a setting that was changed or removed.
struct Drift { std::string key; bool operator==(const Drift&) const = default; };
struct KeyInvalid { bool operator==(const KeyInvalid&) const = default; };
struct NoBalance { bool operator==(const NoBalance&) const = default; };
struct NoModel { std::string model; bool operator==(const NoModel&) const = default; };
// site_ok: the service's web site answered although the API did not.
struct Offline { bool site_ok = false; bool operator==(const Offline&) const = default; };
struct Server { bool operator==(const Server&) const = default; };
struct Other { std::string detail; bool operator==(const Other&) const = default; };
}  // namespace link

using LinkStatus = std::variant<link::ConfigBroken, link::Locked, link::OtherVendor, link::NotConfigured,
                                link::ManualZevo, link::WrongAddress, link::KeyMissing, link::Drift,
                                link::KeyInvalid, link::NoBalance, link::NoModel, link::Offline, link::Server,
                                link::Other>;

// The kind's snake_case word ("config_broken", "other_vendor", ...).
std::string_view link_status_kind(const LinkStatus& status);
// The user's sentence.
std::string link_status_say(const LinkStatus& status);
// The diagnostics line; empty for kinds that carry no fact.
std::string link_status_detail(const LinkStatus& status);
// The repair word: "support", "ask_switch", "reconfigure", "top_up",
// "choose_model", "retry" or "wait".
std::string_view link_status_fix(const LinkStatus& status);
// True when the repair has to obtain a new key (key_missing, key_invalid).
bool link_status_new_key(const LinkStatus& status);

// {kind: {kind: word, ...fields}, say, fix, detail, new_key}: the only form in
// which a status leaves the program.
Json link_status_json(const LinkStatus& status);

enum class Route { zevo, relay, other, official };
std::string_view route_name(Route route);

}  // namespace zevo
