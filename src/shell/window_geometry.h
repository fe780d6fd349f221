// Sizes of the main window's modes and the arithmetic that places a resized
// window: keep its centre, then keep it inside the screen's work area.
#pragma once

#include <optional>
#include <string_view>

namespace zevo {

struct WindowMode {
  std::string_view name;
  int width;   // content size in logical pixels
  int height;
  bool resizable;
  int min_width;  // 0 when the mode has no minimum
  int min_height;
};

// The mode with exactly that name ("login", "register", "main"), or none.
std::optional<WindowMode> find_window_mode(std::string_view name);

// A rectangle in screen coordinates, y growing downwards.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Where a frame of size new_width x new_height goes when it replaces frame:
// same centre, then moved into work_area. A frame wider than the work area
// starts at its left edge; a taller one has its bottom on the work area's bottom.
Rect fit_frame(const Rect& frame, int new_width, int new_height, const std::optional<Rect>& work_area);

}  // namespace zevo
