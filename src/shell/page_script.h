// Scripts the shell runs in its web views. Every value that goes into a
// script is written as a JSON literal, never pasted as raw text.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/json_reader.h"
#include "core/result.h"

namespace zevo {

// Name of the message channel every view posts its invocations to.
inline constexpr std::string_view kIpcChannel = "zevoIpc";

// The document-start script of a view: defines the private invoke function of
// the world it runs in and, with page_api, window.__zevoHost {invoke, listen}.
std::string ipc_script(bool page_api);

// The reply to a posted invoke: JSON text {ok, value}, value being the
// command's answer or its error text. It goes back as the reply's error
// message, which the page half reads.
std::string answer_text(const Result<Json>& answer);

// Hands an event to the page's listeners.
std::string event_script(std::string_view event, const Json& payload);

// An invocation as a page posts it: {name, args} (or {cmd, args}, as the
// bridge page sends it). lone: how its text's lone surrogate escapes read.
struct PostedInvoke {
  std::string name;
  Json args;
};
Result<PostedInvoke> parse_posted_invoke(std::string_view text, LoneSurrogates lone = LoneSurrogates::kRefuse);

}  // namespace zevo
