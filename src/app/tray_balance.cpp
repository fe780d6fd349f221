#include "app/tray_balance.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/host.h"

namespace zevo {

std::optional<std::string> tray_balance_text(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto it = answer.find("quota");
  if (it == answer.end() || !it->is_number()) return std::nullopt;
  return fmt::format("余额 ${:.2f}", it->get<double>() / 500000.0);
}

void set_tray_balance(App& app, const Json& answer) {
  auto text = tray_balance_text(answer);
  if (!text) return;
  if (Host* host = app.host()) host->set_tray_balance(*text);
}

}  // namespace zevo
