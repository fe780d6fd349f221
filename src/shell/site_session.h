// Ending the service site's web session at logout.
#pragma once

#include "core/result.h"

namespace zevo {

// Deletes the site's cookies, on any path, but the device and anti-bot ones,
// and removes the rest of the site's data (storage, IndexedDB, caches, service
// workers); other sites' data stays. Waits for all of it, but gives up with an
// error after 10 s or when the app quits; never call it on the main thread.
Status reset_site_session();

// Keeps the views' cookies in the app's data folder across starts. Main thread.
void use_persistent_cookies(const char* sqlite_file);

}  // namespace zevo
