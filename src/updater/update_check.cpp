#include "updater/update_check.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/data_dir.h"
#include "app/events.h"
#include "updater/config.h"
#include "updater/install_id.h"
#include "updater/package_download.h"
#include "updater/package_install.h"
#include "updater/progress.h"
#include "updater/rollout.h"
#include "updater/update_document.h"

namespace zevo {
namespace {

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Downloads the package into the cache folder, installs it from there, and
// removes the file again however that ends.
Status download_and_install(App& app, const UpdaterConfig& config, const UpdateOffer& update) {
  if (auto made = ensure_private_dir(cache_dir(app)); !made) {
    return fail(fmt::format("下载更新：存不下安装包：{}", made.error()));
  }
  const std::filesystem::path package = cache_dir(app) / "update.tar.gz";
  ProgressSteps progress;
  Status done = download_package(update.url, package, config.max_package, config.timeout,
                                 [&](std::size_t length, auto content_length) {
                                   if (auto pct = progress.on_chunk(length, content_length)) {
                                     set_update_stage(app, UpdateStatus{"downloading", std::nullopt, std::nullopt, *pct});
                                   }
                                 });
  if (done) done = install_package(package, update.signature, update.version, config);
  std::error_code ignored;
  std::filesystem::remove(package, ignored);
  return done;
}

// The check without the busy flag: success also when nothing is offered.
Status check_download_install(App& app, const std::filesystem::path& dir, bool skip_gate) {
  // The new version is on disk already: fetching it again gains nothing, and
  // a failed check would hide it until the next start.
  if (app.upd.status.get().stage == "ready") return {};
  const auto config = updater_config(app);
  auto offer = check_for_update(*config);
  if (!offer) return fail(offer.error());
  if (!*offer) return {};
  const UpdateOffer& update = **offer;
  if (!skip_gate) {
    const auto share = rollout_share(update.document);
    if (!rollout_admits(share, install_id(dir))) return {};
  }
  // Refused before the download: a package could never replace a program
  // that runs outside an app folder.
  if (!config->bundle) return fail(fmt::format("安装更新：{}", kNoBundle));
  set_update_stage(app, UpdateStatus{"downloading", update.version, update.notes, 0.0});
  if (auto installed = download_and_install(app, *config, update); !installed) return installed;
  set_update_stage(app, UpdateStatus{"ready", update.version, update.notes, 100.0});
  return {};
}

void schedule_check(App& app, std::filesystem::path dir, UpdaterTiming timing,
                    std::chrono::steady_clock::duration delay) {
  app.post_after(delay, [&app, dir = std::move(dir), timing] {
    (void)updater_check_and_download(app, dir, false);  // a failure already shows as stage "error"
    schedule_check(app, dir, timing, timing.every);
  });
}

}  // namespace

Json update_event_payload(const UpdateStatus& status) {
  Json payload = Json::object();
  payload["enabled"] = true;
  payload["stage"] = status.stage;
  payload["version"] = or_null(status.version);
  payload["notes"] = or_null(status.notes);
  payload["pct"] = or_null(status.pct);
  return payload;
}

void set_update_stage(App& app, UpdateStatus status) {
  const Json payload = update_event_payload(status);
  app.upd.status.set(std::move(status));
  emit_to_main(app, "update", payload);
}

Status updater_check_and_download(App& app, const std::filesystem::path& dir, bool skip_gate) {
  if (app.upd.busy.exchange(true)) return {};
  Status done = check_download_install(app, dir, skip_gate);
  app.upd.busy.exchange(false);
  if (!done) set_update_stage(app, UpdateStatus{"error", std::nullopt, std::nullopt, std::nullopt});
  return done;
}

void updater_task(App& app, std::filesystem::path dir, UpdaterTiming timing) {
  (void)updater_config(app);  // pins the running bundle before any update replaces it
  schedule_check(app, std::move(dir), timing, timing.first);
}

}  // namespace zevo
