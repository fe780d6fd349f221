/*
 * Turns a JSON value into script-ready text with one library dump.
 */
#include "core/js_literal.h"

#include <nlohmann/json.hpp>

namespace zevo {

std::string js_literal(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

}  // namespace zevo
