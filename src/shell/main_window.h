// The main window: the page of the app in the "main" view, its three sizes,
// showing, focus events and what closing it does.
#pragma once

#include <string_view>

#include "core/result.h"

namespace zevo {

class App;

// Creates the main window, hidden, at the login size, with the main view
// loading the app page. Main thread.
Status create_main_window(App& app);

// Puts the main window into a mode ("login", "register", "main"); the resize
// itself runs later on the main thread. Any thread. Errors: "no_window",
// "unknown_mode".
Status set_main_window_mode(std::string_view mode, bool animate);

// Sizes the window for the mode without animation, shows and focuses it and,
// in developer mode, writes window-id.txt. Any thread.
Status main_window_ready(std::string_view mode);

// Shows, un-minimises and focuses the main window. Main thread.
void show_main_window();

// Shows the main window 2.5 s from now unless it is visible by then.
void show_main_if_hidden_later();

}  // namespace zevo
