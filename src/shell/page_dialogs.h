// Dialogs a page opens by itself. WebKit asks for no user activation for
// print(), and its own print dialog is a window over the app; a script dialog
// in the bridge view, which nobody sees, stops that page for good.
#pragma once

#include <webkit2/webkit2.h>

namespace zevo {

// The view shows no print or script dialog: printing is refused, an alert is
// dismissed at once, a confirm answers false, a prompt null, and the page may
// always be left.
void refuse_page_dialogs(WebKitWebView* view);

}  // namespace zevo
