// The self-update: the background task, one guarded check (ask, roll-out
// gate, download with progress, install) and the update status with its
// "update" event. Only one check runs at a time (UpdState::busy).
#pragma once

#include <chrono>
#include <filesystem>

#include "app/app_state.h"
#include "core/json.h"
#include "core/result.h"

namespace zevo {

class App;

// {"enabled": true, stage, version, notes, pct} with null for what is absent;
// an empty stage stays empty here.
Json update_event_payload(const UpdateStatus& status);

// Replaces the whole status, then sends "update" to the main view.
void set_update_stage(App& app, UpdateStatus status);

// One check. Answers success at once when another check runs, and while a
// version is "ready" (installed on disk already). skip_gate takes a version
// the staged roll-out still holds back; without it the install id in dir
// places this installation. A newer version is downloaded and installed on
// disk (stages "downloading", then "ready"), unless the program runs outside
// an app folder, which fails before the download; any failure sets stage
// "error" and answers its text.
Status updater_check_and_download(App& app, const std::filesystem::path& dir, bool skip_gate);

struct UpdaterTiming {
  std::chrono::steady_clock::duration first = std::chrono::seconds(10);
  std::chrono::steady_clock::duration every = std::chrono::hours(6);  // counted from the end of a check
};

// Schedules the background checks on the app's pool: the first after
// timing.first, each next one timing.every after the previous one ended, for
// as long as the app runs. Returns at once.
void updater_task(App& app, std::filesystem::path dir, UpdaterTiming timing = {});

}  // namespace zevo
