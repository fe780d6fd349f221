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

// Answers the posted message through its reply, from whatever thread
// answered. The answer crosses as the reply's plain text, never as a script
// value: a value lives in WebKit's shared script context, which WebKit drops
// after a few seconds without messages and replaces with a new one, while an
// answer may come minutes after its question. Keeping that context for the
// answer, or making one of our own, corrupts WebKit's heap. The page's half
// reads the text (page_script.h). The reply is let go on the main thread.
Reply reply_to(WebKitScriptMessageReply* message) {
  auto release = [](WebKitScriptMessageReply* reply) {
    if (on_main_thread())
      webkit_script_message_reply_unref(reply);
    else
      post_to_main([reply] { webkit_script_message_reply_unref(reply); });
  };
  std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(message), release);
  return [held](Result<Json> answer) {
    post_to_main([held, text = answer_text(answer)] {
      webkit_script_message_reply_return_error_message(held.get(), text.c_str());
    });
  };
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* message, gpointer data) {
  auto* channel = static_cast<Channel*>(data);
  char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value)
              : jsc_value_is_object(value) ? jsc_value_to_json(value, 0)
                                           : nullptr;
  std::string text = raw ? raw : "";
  g_free(raw);
  Reply reply = reply_to(message);
  const bool bridge = channel->label == kBridgeView;
  const char* uri = webkit_web_view_get_uri(channel->view);
  // The bridge page passes on the site's text, whose lone surrogates its
  // JSON.stringify writes as escapes.
  auto posted = parse_posted_invoke(text, bridge ? LoneSurrogates::kReplace : LoneSurrogates::kRefuse);
  if (!posted) {
    if (bridge && uri && invocation_allowed(channel->label, uri, "bridge_reply", true))
      bridge_unreadable_reply(*channel->app, channel->label, text);
    reply(fail(posted.error()));
    return TRUE;
  }
  const bool in_table = channel->app->commands.find(posted->name) != nullptr;
  if (!uri || !invocation_allowed(channel->label, uri, posted->name, in_table)) {
    reply(fail(refusal_text(posted->name)));
    return TRUE;
  }
  dispatch(*channel->app, Invocation{std::move(posted->name), std::move(posted->args), channel->label, std::move(reply)});
  return TRUE;
}

}  // namespace

std::string refusal_text(const std::string& command) { return fmt::format("Command {} not allowed", command); }

void attach_ipc(App& app, WebKitWebView* view, const std::string& label) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  const char* world = view_world(label);
  // The bridge page script brings its own half of the channel (net/bridge.h).
  bool bridge = label == kBridgeView;
  std::string channel_name(bridge ? kBridgeHandler : kIpcChannel);
  // Answers go back as the message's reply: a script the shell evaluates runs
  // as a user gesture, which would let the page open windows and leave.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel_name.c_str(), world);
  auto* channel = new Channel{&app, label, view};
  g_signal_connect_data(manager, ("script-message-with-reply-received::" + channel_name).c_str(),
                        G_CALLBACK(on_message), channel,
                        [](gpointer data, GClosure*) { delete static_cast<Channel*>(data); }, GConnectFlags{});
  if (bridge) return;
  std::string source = ipc_script(label == "main");
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace zevo
