#include "net/tools_in_use.h"

#include <nlohmann/json.hpp>

namespace zevo {

Json models_in_use(const Rules&) { return Json{{"codex", nullptr}, {"claude_code", nullptr}}; }
Json codex_effort() { return nullptr; }

}  // namespace zevo
