// The clean-up behind the old copy after a move into Applications: the new
// copy trashes the old one or ejects the disk image it ran from, on a thread
// of its own so the start is not held up. Every failure is silent.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "app/moved_from.h"
#include "core/result.h"

namespace zevo {

// What the worker does to the world; tests pass their own.
struct CleanupSteps {
  std::function<void(std::chrono::milliseconds)> wait;
  // Ejects the volume at a mount point; an error while it stays mounted.
  std::function<Status(const fs::path&)> detach;
  // Moves a path into the Trash.
  std::function<Status(const fs::path&)> trash;
};

// Sleeps, ejects with detach_disk_image, trashes into the desktop's Trash.
CleanupSteps system_cleanup_steps();

// After 2 s: trash moves the path into the Trash (only while it still
// passes is_trashable_old_copy); detach tries three times, 3 s apart, and
// stops early once the mount point is gone.
void cleanup_worker(const CleanupJob& job, const fs::path& home, const CleanupSteps& steps);

// The first step of start-up: settles "--moved-from" and, with a job, starts
// cleanup_worker on a thread that nobody waits for.
void start_moved_from_cleanup(int argc, char** argv);

}  // namespace zevo
