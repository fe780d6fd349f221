/*
 * Runs one clean-up job in the background: waits, then trashes a folder or tries to eject a mount
 * point. start_moved_from_cleanup copies the job and the home path into a detached thread, so the
 * worker holds no reference to its caller's locals. The worker acts only through CleanupSteps.
 */
#include "app/cleanup_worker.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/switches.h"
#include "install/trash.h"
#include "platform/disk_image.h"

namespace zevo {
namespace {

using std::chrono::seconds;

constexpr int kDetachTries = 3;

bool still_there(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

}  // namespace

CleanupSteps system_cleanup_steps() {
  return {[](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }, &detach_disk_image, &move_to_trash};
}

void cleanup_worker(const CleanupJob& job, const fs::path& home, const CleanupSteps& steps) {
  steps.wait(seconds(2));
  if (job.kind == CleanupJob::Kind::Trash) {
    // Checked again: the folder may have changed during the wait.
    if (is_trashable_old_copy(job.path, home)) (void)steps.trash(job.path);
    return;
  }
  for (int attempt = 1; attempt <= kDetachTries; ++attempt) {
    if (steps.detach(job.path) || !still_there(job.path)) return;
    // No wait follows the last try: three failed detaches wait 2 + 3 + 3 = 8 s in all.
    if (attempt < kDetachTries) steps.wait(seconds(3));
  }
}

void start_moved_from_cleanup(int argc, char** argv) {
  auto job = moved_from_job(argc, argv);
  if (!job) return;
  fs::path home(home_dir().value_or(""));
  try {
    std::thread([job = *job, home] { cleanup_worker(job, home, system_cleanup_steps()); }).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

}  // namespace zevo
