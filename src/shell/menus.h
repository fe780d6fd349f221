// What the tray menu and the window's menu bar hold: ids, texts, shortcuts
// and the standard actions, independent of the toolkit that draws them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevo {

enum class StandardAction {
  None, About, Hide, Quit, Undo, Redo, Cut, Copy, Paste, SelectAll, Fullscreen, Minimize, Zoom, CloseWindow,
};

struct MenuEntry {
  std::string_view id;    // "" for separators and standard items
  std::string_view text;  // "" for a separator
  bool enabled = true;
  std::string_view accel;  // GTK accelerator text, "" for none
  StandardAction standard = StandardAction::None;
  bool accel_shown_only = false;  // the view handles the key itself; the menu only shows it
  bool separator() const { return text.empty(); }
};

struct Menu {
  std::string_view id;  // "m-window", "m-help" or ""
  std::string_view title;
  std::vector<MenuEntry> entries;
};

// The tray menu, top to bottom, separators included.
const std::vector<MenuEntry>& tray_menu();

// The menu bar, left to right.
const std::vector<Menu>& app_menus();

// The action a menu-bar item sends to the page: its id without "m-"; none for
// ids that are not the menu bar's.
std::optional<std::string> menu_action(std::string_view id);

}  // namespace zevo
