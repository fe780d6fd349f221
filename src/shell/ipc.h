// The channel through which a view's page invokes commands. Each view gets
// its own handler bound to its label; an invocation is answered only when the
// view's current page has the origin that label allows and the label may call
// the command, and otherwise refused before the router sees it.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace zevo {

class App;

// Installs the view's channel and, for "main" and "site", the document-start
// ipc script (main frame only). The bridge view's channel lives in the bridge
// script's isolated world. Call before the view loads anything.
void attach_ipc(App& app, WebKitWebView* view, const std::string& label);

// The refusal a page sees for a command its view may not call.
std::string refusal_text(const std::string& command);

}  // namespace zevo
