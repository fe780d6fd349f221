/*
 * Looks up a window mode by name and computes where a resized window goes.
 */
#include "shell/window_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zevo {

std::optional<WindowMode> find_window_mode(std::string_view name) {
  static constexpr std::array<WindowMode, 3> kModes{{
      {"login", 400, 560, false, 0, 0},
      {"register", 400, 720, false, 0, 0},
      {"main", 1100, 720, true, 980, 640},
  }};
  for (const auto& mode : kModes)
    if (mode.name == name) return mode;
  return std::nullopt;
}

Rect fit_frame(const Rect& frame, int new_width, int new_height, const std::optional<Rect>& work_area) {
  double cx = frame.x + frame.width * 0.5;
  double cy = frame.y + frame.height * 0.5;
  int x = static_cast<int>(std::lround(cx - new_width * 0.5));
  int y = static_cast<int>(std::lround(cy - new_height * 0.5));
  if (work_area) {
    const Rect& v = *work_area;
    // The left edge is applied last and wins: with an area from 100, 800 wide, a 1100 wide frame
    // is first pulled to -200, then set to 100.
    x = std::max(std::min(x, v.x + v.width - new_width), v.x);
    // Here the bottom wins: 30 + 600 - 720 puts the top at -90.
    y = std::min(std::max(y, v.y), v.y + v.height - new_height);
  }
  return Rect{x, y, new_width, new_height};
}

}  // namespace zevo
