// The tray icon (a StatusNotifier item through libayatana-appindicator) and
// its menu with the balance line.
#pragma once

#include <string>

#include "core/result.h"

namespace zevo {

class App;

// Builds the tray; fails when the desktop has no tray to show it in.
Status build_tray(App& app);

// True when the tray icon is really shown somewhere.
bool tray_present();

// Sets the balance line's text; nothing before the tray exists. Main thread.
void set_tray_balance_text(const std::string& text);

}  // namespace zevo
