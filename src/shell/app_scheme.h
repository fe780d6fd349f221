// The app's own URI scheme: serves the embedded ui/ files to the main view,
// with the content security policy on every page.
#pragma once

#include <webkit2/webkit2.h>

namespace zevo {

// Registers the scheme on the context; call once before any view loads.
void register_app_scheme(WebKitWebContext* context);

}  // namespace zevo
