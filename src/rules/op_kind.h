// What one op of a variant does: its kind and the dotted key it acts on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rules/rules.h"

namespace zevo {

enum class OpKind { Set, ReplaceTable, Remove };

struct OpTarget {
  OpKind kind;
  std::string key;  // dotted key path text
};

// The op's kind when exactly one of set, replace_table and remove is given
// (a null counts as not given); none otherwise.
std::optional<OpTarget> op_kind(const Op& op);
// "set", "replace_table", "remove".
std::string_view op_kind_word(OpKind kind);

}  // namespace zevo
