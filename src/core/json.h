// The JSON value type used across the app. Key order is insertion order, so
// objects reach the page with their keys in the order they were built.
// Only the forward declaration is here; include <nlohmann/json.hpp> in .cpp files.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace zevo {
using Json = nlohmann::ordered_json;
}  // namespace zevo
