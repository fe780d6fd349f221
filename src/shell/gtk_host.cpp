#include "shell/gtk_host.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "net/bridge.h"
#include "shell/blank_view.h"
#include "shell/bridge_loads.h"
#include "shell/file_dialog.h"
#include "shell/main_thread.h"
#include "shell/page_script.h"
#include "shell/site_session.h"
#include "shell/tray.h"
#include "shell/views.h"

namespace zevo {

void GtkHost::emit(std::string_view event, const Json& payload) {
  std::string script = event_script(event, payload);
  post_to_main([script = std::move(script)] { run_in_view("main", script); });
}

void GtkHost::run_on_main(std::function<void()> fn) { post_to_main(std::move(fn)); }

Status GtkHost::copy_text(const std::string& text) {
  return call_on_main<Status>([&text]() -> Status {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return fail("没有剪贴板");
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    gtk_clipboard_store(clipboard);
    return {};
  });
}

Status GtkHost::open_url(const std::string& url) {
  // The address goes to the desktop's handler for its scheme as one argument;
  // no shell ever sees it.
  return call_on_main<Status>([&url]() -> Status {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
    std::string text = error ? error->message : "无法打开网址";
    g_clear_error(&error);
    return fail(text);
  });
}

Result<std::optional<std::string>> GtkHost::pick_file(const FileDialog& dialog) {
  return pick_file_with_dialog(dialog);
}

bool GtkHost::has_view(std::string_view label) {
  std::string name(label);
  return call_on_main<bool>([&name] { return find_view(name) != nullptr; });
}

Status GtkHost::navigate_view(std::string_view label, const std::string& url) {
  std::string name(label);
  return call_on_main<Status>([&]() -> Status {
    WebKitWebView* view = find_view(name);
    if (!view) return fail(fmt::format("no web view labelled {}", name));
    // The bridge view's start page has one owner, which starts no second load of it.
    if (name == kBridgeView && url == bridge_start_url())
      load_bridge_start_page();
    else
      webkit_web_view_load_uri(view, url.c_str());
    return {};
  });
}

void GtkHost::hide_view(std::string_view label) {
  std::string name(label);
  call_on_main<bool>([&name] {
    if (WebKitWebView* view = find_view(name)) gtk_widget_hide(GTK_WIDGET(view));
    return true;
  });
}

void GtkHost::close_view(std::string_view label) {
  std::string name(label);
  call_on_main<bool>([&name] {
    destroy_view(name);
    return true;
  });
}

Status GtkHost::blank_view(std::string_view label) { return zevo::blank_view(label); }

Status GtkHost::reset_site_session() { return zevo::reset_site_session(); }

void GtkHost::set_tray_balance(const std::string& text) {
  post_to_main([text] { set_tray_balance_text(text); });
}

void GtkHost::exit_app(int code) {
  exit_code_.store(code);
  post_to_main([] { gtk_main_quit(); });
}

}  // namespace zevo
