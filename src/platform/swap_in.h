// Putting a freshly made folder in place of an installed one without a moment
// in which neither is there.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace zevo {

// Puts staged in place of target in one step where the file system can
// exchange two names, else by two renames with the old name put back on
// failure; a missing target is a plain rename. Afterwards staged holds the
// old target (nothing when there was none). On failure target is as it was.
// Errors: the system's text.
Status swap_in(const std::filesystem::path& staged, const std::filesystem::path& target);

}  // namespace zevo
