#include "download/pick_package.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/events.h"
#include "app/host.h"
#include "app/log.h"
#include "app/switches.h"
#include "codex/detect.h"
#include "core/text.h"
#include "download/progress.h"
#include "install/applications.h"
#include "install/codex_dmg.h"
#include "platform/cpu.h"

namespace zevo {

namespace fs = std::filesystem;

namespace {

Json not_ok(std::string_view reason) {
  Json answer = Json::object();
  answer["ok"] = false;
  answer["reason"] = reason;
  return answer;
}

std::string_view reason_word(InstallError::Kind kind) {
  switch (kind) {
    case InstallError::Kind::CopyFailed: return "install_failed";
    case InstallError::Kind::AppleSiliconOnly: return "unsupported";
    default: return "not_openai";
  }
}

bool is_dmg_file(const fs::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::error_code ec;
  return extension == ".dmg" && fs::is_regular_file(path, ec);
}

std::expected<fs::path, InstallError> install_picked(const fs::path& package) {
  if (!is_dmg_file(package)) return std::unexpected(InstallError{InstallError::Kind::MountFailed, "选的不是 .dmg 安装包"});
  return install_codex_dmg(package, kCodexBundleId, applications_dirs(), !dev_fake_install());
}

}  // namespace

Result<Json> pick_package(App& app) {
  if (dev_no_launch()) return not_ok("cancelled");
  // No package can be installed here, so none is asked for or unpacked.
  if (!is_apple_silicon()) {
    Json answer = not_ok("unsupported");
    answer["message"] = install_error_text(InstallError{InstallError::Kind::AppleSiliconOnly, {}});
    return answer;
  }
  Host* host = app.host();
  if (!host) return fail("桌面界面还没有准备好");
  auto picked = host->pick_file(FileDialog{"选择已下载的 Codex 安装包", "Codex 安装包", {"dmg"}});
  if (!picked) return fail(picked.error());
  if (!*picked) return not_ok("cancelled");

  emit_to_main(app, "download", progress_phase("installing"));
  auto installed = install_picked(fs::path(**picked));
  if (!installed) {
    const std::string message = install_error_text(installed.error());
    log_error(app, "选的安装包：" + message);
    Json answer = not_ok(reason_word(installed.error().kind));
    answer["message"] = message;
    return answer;
  }
  // The package is in place now: a download still running is no longer needed.
  if (app.state.download_running.load()) app.state.cancel_requested.store(true);
  const std::string path = lossy_utf8(installed->string());
  Json event = progress_phase("installed");
  event["path"] = path;
  emit_to_main(app, "download", event);
  Json answer = Json::object();
  answer["ok"] = true;
  answer["path"] = path;
  return answer;
}

}  // namespace zevo
