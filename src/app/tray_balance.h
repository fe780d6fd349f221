// The tray's balance line, fed with the account answers that carry a quota.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"

namespace zevo {

class App;

// The line before any balance is known.
inline constexpr std::string_view kTrayBalanceUnknown = "余额 —";

// "余额 $" and the quota in dollars (500000 quota units each) with two
// decimals; none when answer is not an object with a numeric quota.
std::optional<std::string> tray_balance_text(const Json& answer);

// Shows the answer's balance in the tray; leaves the line alone without one.
void set_tray_balance(App& app, const Json& answer);

}  // namespace zevo
