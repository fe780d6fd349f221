// Strict reading of a rules text into the records of rules/rules.h: the
// types, widths, required keys and enumerations of each record; a key a
// record does not declare, or gives twice, is refused. Used by parse_rules.
#pragma once

#include <string_view>

#include "core/result.h"
#include "rules/rules.h"

namespace zevo {

// The record, or the reader's description of the first fault (which names
// the place, as in "missing field `id` at tools[1]").
Result<Rules> read_rules_json(std::string_view text);

}  // namespace zevo
