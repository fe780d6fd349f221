/*
 * Keeps the shell's window and view pointers in one static struct and finds, scripts or destroys a
 * view by its label.
 */
#include "shell/views.h"

#include <string>

#include "net/bridge.h"

namespace zevo {

ShellViews& shell_views() {
  static ShellViews views;
  return views;
}

WebKitWebView* find_view(std::string_view label) {
  auto& v = shell_views();
  if (label == "main") return v.main;
  if (label == "site") return v.site;
  if (label == "bridge") return v.bridge;
  return nullptr;
}

const char* view_world(std::string_view label) { return label == kBridgeView ? kBridgeWorld.data() : nullptr; }

void destroy_view(std::string_view label) {
  auto& v = shell_views();
  // Any other label, "main" included, gives no slot and is ignored.
  WebKitWebView** slot = label == "site" ? &v.site : label == "bridge" ? &v.bridge : nullptr;
  if (!slot || !*slot) return;
  // The slot is emptied along with the widget, so find_view gives null instead of a dead pointer.
  gtk_widget_destroy(GTK_WIDGET(*slot));
  *slot = nullptr;
}

void run_in_view(std::string_view label, const std::string& script) {
  WebKitWebView* view = find_view(label);
  if (!view) return;
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), view_world(label),
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace zevo
