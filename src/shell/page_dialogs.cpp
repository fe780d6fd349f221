#include "shell/page_dialogs.h"

namespace zevo {
namespace {

// Handled without showing anything: WebKit answers the page as the dialog
// stands, a confirm unconfirmed and a prompt without text (null).
gboolean answer_unseen(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // Staying would keep the app's own loads (a logout, a restart) out.
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    default:
      break;
  }
  return TRUE;
}

constexpr const char* kOpenDialog = "zevo-open-dialog";

gboolean keep_open(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  g_object_set_data_full(G_OBJECT(view), kOpenDialog, webkit_script_dialog_ref(dialog),
                         reinterpret_cast<GDestroyNotify>(webkit_script_dialog_unref));
  return FALSE;  // WebKit's own dialog shows it
}

// Runs after keep_open, which has kept the dialog: letting it go answers it.
gboolean answer_kept_unseen(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  answer_unseen(view, dialog, nullptr);
  g_object_set_data(G_OBJECT(view), kOpenDialog, nullptr);
  return TRUE;
}

}  // namespace

void keep_page_dialogs(WebKitWebView* view) { g_signal_connect(view, "script-dialog", G_CALLBACK(keep_open), nullptr); }

void close_page_dialog(WebKitWebView* view) {
  // Closing one the user has answered already does nothing.
  if (auto* dialog = static_cast<WebKitScriptDialog*>(g_object_get_data(G_OBJECT(view), kOpenDialog)))
    webkit_script_dialog_close(dialog);
  g_object_set_data(G_OBJECT(view), kOpenDialog, nullptr);
}

void answer_page_dialogs_unseen(WebKitWebView* view, gpointer tag) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(answer_kept_unseen), tag);
}

void refuse_page_dialogs(WebKitWebView* view) {
  g_signal_connect(view, "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(view, "script-dialog", G_CALLBACK(answer_unseen), nullptr);
}

}  // namespace zevo
