// The Claude desktop app's share of the backup commands. These are the seams
// the desktop integration fills; until it does, the app's state counts as
// unreadable, it has no key tail, and restoring or signing it out is refused.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zevo {

class App;

struct DesktopLink {
  std::string route;  // route_name of its Route
  std::optional<std::string> host;
};

// Where the app points; none when its configuration cannot be read.
std::optional<DesktopLink> desktop_backup_link(App& app, std::string_view service_host);
// Backs up the current state ("恢复前"), then restores dir.
Status restore_desktop_from_backup(App& app, const std::filesystem::path& dir);
// Removes the service's entry after a backup; whether anything changed.
Result<bool> desktop_official_login(App& app, std::string_view service_host);
// The last four characters of the key given to the app, when it uses it.
std::optional<std::string> desktop_key_tail(App& app, std::string_view service_host);
// Whether any Claude desktop app process runs.
bool desktop_running();

}  // namespace zevo
