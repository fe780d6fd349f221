#include "codex/status.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/data_dir.h"
#include "app/switches.h"
#include "codex/config.h"
#include "codex/detect.h"
#include "core/build_settings.h"
#include "platform/cpu.h"
#include "platform/motion.h"

namespace zevo {
namespace {

// Without a home folder there is no Codex to report.
CodexAppInfo app_info_if_home(const std::optional<std::filesystem::path>& home) {
  return home ? codex_app_info() : CodexAppInfo{};
}

Result<CodexConfigState> config_state(const std::optional<std::filesystem::path>& home) {
  if (!home) return CodexConfigState{};
  return read_codex_config_state(*home, kServiceDomain);
}

}  // namespace

Result<Json> codex_status(App& app) {
  auto home = codex_home();
  CodexAppInfo info = app_info_if_home(home);
  bool cli = !info.installed && home && find_codex_cli();
  Json codex = app_status_to_json(info);
  codex["cli"] = cli;
  auto state = config_state(home);
  if (!state) return fail(state.error());
  Json out = Json::object();
  out["codex"] = std::move(codex);
  out["config"] = codex_state_to_json(*state);
  out["has_backup"] = has_first_backup(backups_dir(app));
  return out;
}

Json boot_info(App& app) {
  auto home = codex_home();
  Json out = Json::object();
  out["version"] = kAppVersion;
  out["os"] = "mac";  // the page's word for the desktop build
  out["reduce_motion"] = reduce_motion_enabled();
  out["codex"] = app_status_to_json(app_info_if_home(home));
  out["codex_cpu_ok"] = is_apple_silicon();
  auto state = config_state(home);
  out["config"] = state ? codex_state_to_json(*state) : Json(nullptr);
  out["has_backup"] = has_first_backup(backups_dir(app));
  out["dev"] = dev_mode();
  out["demo"] = demo_mode();
  return out;
}

}  // namespace zevo
