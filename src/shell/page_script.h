// Scripts the shell runs in its web views. Every value that goes into a
// script is written as a JSON literal, never pasted as raw text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace zevo {

// Name of the message channel every view posts its invocations to.
inline constexpr std::string_view kIpcChannel = "zevoIpc";

// The document-start script of a view: defines the private invoke function of
// the world it runs in and, with page_api, window.__zevoHost {invoke, listen}.
std::string ipc_script(bool page_api);

// Settles the pending invoke with that id with the command's answer.
std::string settle_script(std::uint64_t id, const Result<Json>& answer);

// Hands an event to the page's listeners.
std::string event_script(std::string_view event, const Json& payload);

// An invocation as a page posts it: {id, name, args} (or {cmd, args}, as the
// bridge page sends it); id 0 when it is missing.
struct PostedInvoke {
  std::uint64_t id = 0;
  std::string name;
  Json args;
};
Result<PostedInvoke> parse_posted_invoke(std::string_view text);

}  // namespace zevo
