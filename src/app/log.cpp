/*
 * Stamps an error line with the local time, echoes it to stderr in developer mode and keeps it in
 * a short list in the app's state, from which readers get a copy.
 */
#include "app/log.h"

#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "app/app.h"
#include "app/switches.h"

namespace zevo {

void log_error(App& app, std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%m-%d %H:%M", &local);
  std::string line = fmt::format("{} {}", stamp, text);
  if (dev_mode()) std::fputs(fmt::format("[zevo] 报错：{}\n", line).c_str(), stderr);
  app.state.recent_errors.with([&](auto& lines) {
    // The move comes after the stderr echo, which still needs the line.
    lines.push_back(std::move(line));
    while (lines.size() > 5) lines.pop_front();
  });
}

std::vector<std::string> recent_errors(App& app) {
  return app.state.recent_errors.with([](auto& lines) { return std::vector<std::string>(lines.begin(), lines.end()); });
}

}  // namespace zevo
