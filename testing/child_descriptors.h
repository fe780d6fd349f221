// What a program started by someone else finds open: the descriptors it
// inherits beyond 0-2 when its starter closes nothing (as WebKit's process
// launcher does), each as its target ("socket:[123]", "/some/file").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zevo::testing {

// Starts `ls -l /proc/self/fd` with nothing closed and answers the targets
// it saw, sorted.
std::vector<std::string> inherited_by_child();

// The targets of descriptors above 2 in `ls -l /proc/self/fd` output, sorted,
// without ls's own listing of that folder.
std::vector<std::string> fd_targets(std::string_view listing);

}  // namespace zevo::testing
