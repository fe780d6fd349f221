// Invokes a command through the router, as a page would, and waits for the answer.
#pragma once

#include <chrono>
#include <string>

#include "app/app.h"
#include "app/router.h"
#include "core/json.h"
#include "core/result.h"

namespace zevo::testing {

// An answer that does not come within limit fails the call with a text naming
// the command, so a regression fails its test instead of hanging it.
Result<Json> invoke(App& app, std::string name, Json args,
                    std::chrono::milliseconds limit = std::chrono::minutes(3));

}  // namespace zevo::testing
