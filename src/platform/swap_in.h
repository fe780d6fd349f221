// Putting a freshly made folder in place of an installed one without a moment
// in which neither is there.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace zevo {

// Never: two renames as on a file system that cannot exchange names (tests).
enum class Exchange { WhereSupported, Never };

// Whether an entry of that name exists: any entry counts, a dangling link
// too, so a rename never replaces one unseen.
bool name_taken(const std::filesystem::path& p);

// Where the two-rename swap keeps the old target meanwhile: staged + ".old".
std::filesystem::path swap_aside(const std::filesystem::path& staged);

// Puts staged in place of target in one step where the file system can
// exchange two names, else by two renames with the old name put back on
// failure; a missing target is a plain rename. Afterwards staged holds the
// old target (nothing when there was none; it is removed when it cannot be
// handed back). On failure target is as it was, unless its put-back failed
// too: then it waits aside, and the next swap puts it back first. A leftover
// aside beside a target is an older copy, removed. Errors: the system's text.
Status swap_in(const std::filesystem::path& staged, const std::filesystem::path& target,
               Exchange exchange = Exchange::WhereSupported);

}  // namespace zevo
