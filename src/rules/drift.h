// How a tool's file differs from what the rules would write, one key at a time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "rules/placeholders.h"

namespace zevo {

struct Drift {
  enum class Kind { Missing, Differs, Present };
  Kind kind = Kind::Missing;
  std::string key;    // the op's key path, or "{table}.{entry}" for a replaced table's entry
  std::string found;  // Differs: the file's value as text
  std::string wanted; // Differs: the rules' value as text
};

// Appends at most one drift for key: Missing when the file has no value (a
// blank text counts as none), Differs when the value the rules would write
// with the endpoints alone is not the same JSON value. Values that depend on
// the moment of setup ({key}, {model}, {effort}, {local}) and tier models are
// never compared.
void op_value_differs(const std::optional<Json>& current, const Json& rule_value, const std::string& key,
                      const Endpoints& endpoints, std::vector<Drift>& drifts);

}  // namespace zevo
