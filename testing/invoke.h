// Invokes a command through the router, as a page would, and waits for the answer.
#pragma once

#include <string>

#include "app/app.h"
#include "app/router.h"
#include "core/json.h"
#include "core/result.h"

namespace zevo::testing {

Result<Json> invoke(App& app, std::string name, Json args);

}  // namespace zevo::testing
