// The system's index of app bundles (Spotlight on macOS).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zevo {

// Paths of the bundles the index knows under that identifier, one per line
// of its answer (trimmed, empty lines kept). Empty when the platform has no
// such index or it does not answer within 10 s.
std::vector<std::string> indexed_bundles_with_id(std::string_view bundle_id);

}  // namespace zevo
