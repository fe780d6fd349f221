// The desktop's list of on-screen windows. Linux gives the app no such list,
// so the shell installs no lister and the list is unknown (a launch then
// counts a running process as opened); tests install their own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <vector>

namespace zevo {

struct ScreenWindow {
  pid_t owner_pid = 0;
  long layer = 0;  // 0: an ordinary application window
  double width = 0;
  double height = 0;
};

// Answers the on-screen windows (desktop elements excluded), or none when the
// system gives no list. Called from worker threads.
using WindowLister = std::function<std::optional<std::vector<ScreenWindow>>()>;

void set_window_lister(WindowLister lister);
// None without a lister or when the lister has no answer.
std::optional<std::vector<ScreenWindow>> on_screen_windows();

}  // namespace zevo
