#include "shell/ipc.h"

#include <jsc/jsc.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/manifest.h"
#include "app/router.h"
#include "net/bridge.h"
#include "shell/main_thread.h"
#include "shell/page_script.h"
#include "shell/views.h"

namespace zevo {
namespace {

struct Channel {
  App* app;
  std::string label;
  WebKitWebView* view;
};

// Sends the answer back to the page, from whatever thread answered.
Reply reply_to(const std::string& label, WebKitWebView* view, std::uint64_t id) {
  auto weak = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef* ref) {
    g_weak_ref_clear(ref);
    delete ref;
  });
  g_weak_ref_init(weak.get(), view);
  return [label, weak, id](Result<Json> answer) {
    if (id == 0) return;
    std::string script = settle_script(id, answer);
    post_to_main([label, weak, script = std::move(script)] {
      auto* live = static_cast<WebKitWebView*>(g_weak_ref_get(weak.get()));
      if (!live) return;
      webkit_web_view_evaluate_javascript(live, script.c_str(), static_cast<gssize>(script.size()),
                                          view_world(label), nullptr, nullptr, nullptr, nullptr);
      g_object_unref(live);
    });
  };
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* channel = static_cast<Channel*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value)
              : jsc_value_is_object(value) ? jsc_value_to_json(value, 0)
                                           : nullptr;
  std::string text = raw ? raw : "";
  g_free(raw);
  auto posted = parse_posted_invoke(text);
  if (!posted) return;
  Reply reply = reply_to(channel->label, channel->view, posted->id);
  const char* uri = webkit_web_view_get_uri(channel->view);
  const bool in_table = channel->app->commands.find(posted->name) != nullptr;
  if (!uri || !invocation_allowed(channel->label, uri, posted->name, in_table)) {
    reply(fail(refusal_text(posted->name)));
    return;
  }
  dispatch(*channel->app, Invocation{std::move(posted->name), std::move(posted->args), channel->label, std::move(reply)});
}

}  // namespace

std::string refusal_text(const std::string& command) { return fmt::format("Command {} not allowed", command); }

void attach_ipc(App& app, WebKitWebView* view, const std::string& label) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  const char* world = view_world(label);
  // The bridge page script brings its own half of the channel (net/bridge.h).
  bool bridge = label == kBridgeView;
  std::string channel_name(bridge ? kBridgeHandler : kIpcChannel);
  if (world)
    webkit_user_content_manager_register_script_message_handler_in_world(manager, channel_name.c_str(), world);
  else
    webkit_user_content_manager_register_script_message_handler(manager, channel_name.c_str());
  auto* channel = new Channel{&app, label, view};
  g_signal_connect_data(manager, ("script-message-received::" + channel_name).c_str(), G_CALLBACK(on_message),
                        channel, [](gpointer data, GClosure*) { delete static_cast<Channel*>(data); },
                        GConnectFlags{});
  if (bridge) return;
  std::string source = ipc_script(label == "main");
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace zevo
