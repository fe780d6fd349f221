// Events to the main view. Delivery failures are dropped silently.
#pragma once

#include <chrono>
#include <string_view>

#include "core/json.h"

namespace zevo {

class App;

void emit_to_main(App& app, std::string_view event, const Json& payload);
// "setup-step" {step, state, ms, extra}; ms counts from start on the monotonic clock.
void emit_setup_step(App& app, std::string_view step, std::string_view state,
                     std::chrono::steady_clock::time_point start, Json extra);

}  // namespace zevo
