/*
 * Sends named events with a JSON payload to the host, and drops them when the app has no host.
 * emit_setup_step builds its payload and goes through emit_to_main.
 */
#include "app/events.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/host.h"

namespace zevo {

void emit_to_main(App& app, std::string_view event, const Json& payload) {
  if (Host* host = app.host()) host->emit(event, payload);
}

void emit_setup_step(App& app, std::string_view step, std::string_view state,
                     std::chrono::steady_clock::time_point start, Json extra) {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  Json payload = Json::object();
  payload["step"] = step;
  payload["state"] = state;
  // A start that lies ahead of now is reported as 0; converted directly, -5 would wrap to a huge
  // unsigned number.
  payload["ms"] = static_cast<std::uint64_t>(elapsed.count() < 0 ? 0 : elapsed.count());
  payload["extra"] = std::move(extra);
  emit_to_main(app, "setup-step", payload);
}

}  // namespace zevo
