#include "shell/page_script.h"

#include <nlohmann/json.hpp>

#include "core/js_literal.h"
#include "core/json_limited.h"

namespace zevo {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// The page half of the channel. Each answer comes back as the reply to the
// posted message, as JSON text {ok, value}: settling it with a script the
// shell evaluates would run the page's continuation as a user gesture. The
// text arrives as the message of the reply's rejection, the one form of reply
// that carries no script value of the shell's (see ipc.cpp). Events
// arrive through __zevoHostDeliver. The hook and the host object are read-only
// properties so a page script cannot swap them out after load.
constexpr std::string_view kIpcScript = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__zevoIpc')) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.@CHANNEL@;
  const post = channel ? channel.postMessage.bind(channel) : null;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const listeners = new Map();
  const invoke = (name, args) => new Promise((resolve, reject) => {
    if (!post) { reject('host_missing'); return; }
    let sent;
    try {
      sent = post(stringify({ name: String(name), args: args === undefined ? {} : args }));
    } catch (e) {
      reject(String(e));
      return;
    }
    sent.then(() => reject('host_no_answer'), (e) => {
      let answer = null;
      try { answer = parse(e.message); } catch (_) {}
      if (answer !== null && typeof answer === 'object' && typeof answer.ok === 'boolean') {
        (answer.ok ? resolve : reject)(answer.value);
      } else {
        reject(String(e));
      }
    });
  });
  const deliver = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const fn of [...set]) {
      try { fn({ event, payload }); } catch (e) { console.error(e); }
    }
  };
  const fixed = (name, value) => Object.defineProperty(window, name, { value, writable: false, configurable: false });
  fixed('__zevoIpc', Object.freeze({ invoke }));
  if (@PAGE_API@) {
    const listen = (name, fn) => {
      const key = String(name);
      if (!listeners.has(key)) listeners.set(key, new Set());
      listeners.get(key).add(fn);
      return () => { const set = listeners.get(key); if (set) set.delete(fn); };
    };
    fixed('__zevoHost', Object.freeze({ invoke, listen }));
    fixed('__zevoHostDeliver', deliver);
  }
})();
)JS";

}  // namespace

std::string ipc_script(bool page_api) {
  std::string script(kIpcScript);
  replace_all(script, "@CHANNEL@", kIpcChannel);
  replace_all(script, "@PAGE_API@", page_api ? "true" : "false");
  return script;
}

std::string answer_text(const Result<Json>& answer) {
  return js_literal(Json{{"ok", answer.has_value()}, {"value", answer ? *answer : Json(answer.error())}});
}

std::string event_script(std::string_view event, const Json& payload) {
  return fmt::format("window.__zevoHostDeliver && window.__zevoHostDeliver({}, {});", js_literal(Json(event)),
                     js_literal(payload));
}

Result<PostedInvoke> parse_posted_invoke(std::string_view text, LoneSurrogates lone) {
  Json msg = parse_json_limited(text, lone);
  if (msg.is_discarded() || !msg.is_object()) return fail("invoke is not a JSON object");
  auto name = msg.find("name");
  if (name == msg.end()) name = msg.find("cmd");
  if (name == msg.end() || !name->is_string()) return fail("invoke has no command name");
  PostedInvoke out;
  out.name = name->get<std::string>();
  auto args = msg.find("args");
  out.args = args == msg.end() ? Json::object() : *args;
  return out;
}

}  // namespace zevo
