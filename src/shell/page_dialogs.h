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

// The view shows its page's script dialogs as WebKit does, and keeps the one
// open, so that close_page_dialog can answer it.
void keep_page_dialogs(WebKitWebView* view);

// Answers the dialog the view's page has open, if any, as dismissed: the page
// stops behind it, and so does a load that takes the page away.
void close_page_dialog(WebKitWebView* view);

// From now until the view's handlers with this tag are disconnected, the
// page's next dialogs are answered unseen, as refuse_page_dialogs does: one
// after another, or one that the load taking the page away raises, would hold
// that load back too.
void answer_page_dialogs_unseen(WebKitWebView* view, gpointer tag);

}  // namespace zevo
