// Loading a view's page again after its load failed or its web process ended.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

namespace zevo {

// Loads uri in the view after pause (on the main loop's next turn for none).
// Then nothing is loaded if the view has gone, a page has come in the
// meantime, the view was sent to the empty page, which only logout does and
// which logout follows with its own load, or still_wanted says no.
// Main thread.
void load_again(WebKitWebView* view, const std::string& uri, std::chrono::milliseconds pause,
                std::function<bool()> still_wanted = {});

}  // namespace zevo
