// The answer of relay_info: whether the relay runs, whether Codex goes
// through it, and the newest request records.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "relay/record.h"

namespace zevo {

// {"ready","via_local","recent"}; recent holds the newest records first, at most 5.
Json relay_info_json(bool ready, bool via_local, const std::vector<RelayRecord>& oldest_first);

}  // namespace zevo
