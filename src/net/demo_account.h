// The built-in sample account that demo mode shows instead of the site's.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"

namespace zevo {

// The demo user's masked address.
inline constexpr std::string_view kDemoUserName = "li***@example.com";

// {logged_in, demo, user, quota, today_quota, today_count, week, recent}; the
// recent entries are stamped relative to now (Unix seconds).
Json demo_overview(std::int64_t quota, std::int64_t now);
Json demo_balance(std::int64_t quota);
Json demo_session();

}  // namespace zevo
