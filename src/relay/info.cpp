/*
 * Builds the status answer by walking the records backwards from the newest and stopping at five,
 * or sooner when there are fewer.
 */
#include "relay/info.h"

namespace zevo {

Json relay_info_json(bool ready, bool via_local, const std::vector<RelayRecord>& oldest_first) {
  constexpr std::size_t kShown = 5;
  Json recent = Json::array();
  for (auto it = oldest_first.rbegin(); it != oldest_first.rend() && recent.size() < kShown; ++it) {
    recent.push_back(record_json(*it));
  }
  return Json{{"ready", ready}, {"via_local", via_local}, {"recent", std::move(recent)}};
}

}  // namespace zevo
