// The bridge view's loads of its start page, with one owner: the start-up
// load, the reload after a failed load or an ended web process, a bridge
// call's and logout's. At most one reload waits at a time and a new ask
// replaces it; none starts while the app's own load of the start page is
// under way, since a second load would cut the first page's calls.
#pragma once

#include <webkit2/webkit2.h>

namespace zevo {

class App;

// Takes over the bridge view's loads and loads its start page. Main thread.
void start_bridge_loads(App& app, WebKitWebView* view);

// Loads the start page now, unless the app's own load of it is under way.
// Main thread.
void load_bridge_start_page();

}  // namespace zevo
