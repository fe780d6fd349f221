// Sending a site or bridge view to an empty page, so its page is gone.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "core/result.h"

namespace zevo {

// Loads about:blank in the view and waits until that load has committed: by
// then the page before has run its pagehide handlers and is gone. Gives up
// with an error when there is no such view, the load fails, or it takes more
// than 10 s. Never call it on the main thread.
Status blank_view(std::string_view label);

// True once for the empty page blank_view asked for, so the view's navigation
// rules let that one load through. Main thread.
bool take_blank_load(WebKitWebView* view, const char* uri);

}  // namespace zevo
