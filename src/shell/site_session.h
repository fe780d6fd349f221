// Ending the service site's web session in a view at logout.
#pragma once

#include <string_view>

#include "core/result.h"

namespace zevo {

// Deletes the site's cookies but the device and anti-bot ones, then clears the
// page's storage when the view shows the site. Waits for both, but gives up
// with an error after 10 s or when the app quits; never call it on the main
// thread.
Status reset_site_session(std::string_view label);

// Keeps the views' cookies in the app's data folder across starts. Main thread.
void use_persistent_cookies(const char* sqlite_file);

}  // namespace zevo
