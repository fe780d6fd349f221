// The recent-error log: the 5 newest stamped lines, shown by the diagnosis.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zevo {

class App;

// Appends "%m-%d %H:%M text"; in developer mode also writes it to stderr.
void log_error(App& app, std::string_view text);
std::vector<std::string> recent_errors(App& app);

}  // namespace zevo
