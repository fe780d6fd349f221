// Atomic file replacement: a reader of the target sees either the old or the
// new content, never a part of it, whatever happens to the process.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace zevo {

// Stores bytes at path: writes a new temporary sibling (its name holds
// "zevo-tmp"), flushes it to disk, renames it over the target and flushes the
// folder. The written file is 0600 even where the old one was looser: these
// files hold keys. When the target is a symbolic link, the file behind it is
// replaced and the link stays. The temporary is removed on any failure. The
// error is the system's text.
Status write_atomic(const std::filesystem::path& path, std::string_view bytes);

namespace atomic_write_testing {

// The steps of write_atomic, in order.
enum class Step { kCreate, kWrite, kSync, kChmod, kClose, kRename, kSyncDir };

// Called before each step; a non-zero errno makes that step fail with it.
// Tests only; null restores normal behaviour.
using FaultHook = int (*)(Step);
void set_fault_hook(FaultHook hook);

}  // namespace atomic_write_testing
}  // namespace zevo
