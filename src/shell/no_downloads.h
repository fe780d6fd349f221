// No view saves files. The app fetches what it needs with its own client;
// WebKit's default writes whatever a page offers (a link with "download", an
// answer marked as an attachment or of a type it cannot show) into the
// download folder, or the home folder when there is none.
#pragma once

#include <webkit2/webkit2.h>

namespace zevo {

// Cancels every download of the context's views as it starts, before a file
// is named. Call once, on the context all views share.
void refuse_downloads(WebKitWebContext* context);

// For a view's decide-policy on a response: ignores an answer WebKit would
// save instead of show and says so; false leaves the answer to WebKit.
bool ignore_saved_answer(WebKitPolicyDecision* decision);

}  // namespace zevo
