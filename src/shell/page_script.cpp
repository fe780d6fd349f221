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

// The page half of the channel. Pending invokes are settled by the shell
// through __zevoHostSettle; events arrive through __zevoHostDeliver. Both
// hooks and the host object are read-only properties so a page script cannot
// swap them out after load.
constexpr std::string_view kIpcScript = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__zevoIpc')) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.@CHANNEL@;
  const post = channel ? channel.postMessage.bind(channel) : null;
  const pending = new Map();
  const listeners = new Map();
  let seq = 0;
  const invoke = (name, args) => new Promise((resolve, reject) => {
    if (!post) { reject('host_missing'); return; }
    const id = ++seq;
    pending.set(id, { resolve, reject });
    try {
      post(JSON.stringify({ id, name: String(name), args: args === undefined ? {} : args }));
    } catch (e) {
      pending.delete(id);
      reject(String(e));
    }
  });
  const settle = (id, ok, value) => {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    (ok ? p.resolve : p.reject)(value);
  };
  const deliver = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const fn of [...set]) {
      try { fn({ event, payload }); } catch (e) { console.error(e); }
    }
  };
  const fixed = (name, value) => Object.defineProperty(window, name, { value, writable: false, configurable: false });
  fixed('__zevoIpc', Object.freeze({ invoke }));
  fixed('__zevoHostSettle', settle);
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

std::string settle_script(std::uint64_t id, const Result<Json>& answer) {
  Json value = answer ? *answer : Json(answer.error());
  return fmt::format("window.__zevoHostSettle && window.__zevoHostSettle({}, {}, {});", id,
                     answer ? "true" : "false", js_literal(value));
}

std::string event_script(std::string_view event, const Json& payload) {
  return fmt::format("window.__zevoHostDeliver && window.__zevoHostDeliver({}, {});", js_literal(Json(event)),
                     js_literal(payload));
}

Result<PostedInvoke> parse_posted_invoke(std::string_view text) {
  Json msg = parse_json_limited(text);
  if (msg.is_discarded() || !msg.is_object()) return fail("invoke is not a JSON object");
  auto name = msg.find("name");
  if (name == msg.end()) name = msg.find("cmd");
  if (name == msg.end() || !name->is_string()) return fail("invoke has no command name");
  PostedInvoke out;
  auto id = msg.find("id");
  if (id != msg.end() && id->is_number_unsigned()) out.id = id->get<std::uint64_t>();
  out.name = name->get<std::string>();
  auto args = msg.find("args");
  out.args = args == msg.end() ? Json::object() : *args;
  return out;
}

}  // namespace zevo
