// The "model" of a Responses request, read from the front of its body: it
// decides the request's road, and the forwarded road needs nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zevo {

// The first top-level "model" of a JSON object when it is a string, read with
// a SAX pass that builds no document and stops there (Codex puts it first).
// None for anything else, including text that is not JSON before that point.
std::optional<std::string> request_model(std::string_view body);

}  // namespace zevo
