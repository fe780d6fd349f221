#include "backups/desktop.h"

namespace zevo {

namespace {
constexpr std::string_view kNotYet = "这个版本还不能修改 Claude 桌面版的配置";
}  // namespace

std::optional<DesktopLink> desktop_backup_link(App&, std::string_view) { return std::nullopt; }

Status restore_desktop_from_backup(App&, const std::filesystem::path&) { return fail(std::string(kNotYet)); }

Result<bool> desktop_official_login(App&, std::string_view) { return fail(std::string(kNotYet)); }

std::optional<std::string> desktop_key_tail(App&, std::string_view) { return std::nullopt; }

bool desktop_running() { return false; }

}  // namespace zevo
