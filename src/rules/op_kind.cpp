/*
 * Classifies an op by which one of its three key fields is filled in, and gives the words that
 * is_patchable_key compares.
 */
#include "rules/op_kind.h"

namespace zevo {

std::optional<OpTarget> op_kind(const Op& op) {
  const int given = op.set.has_value() + op.replace_table.has_value() + op.remove.has_value();
  // Two given keys would leave the target unclear, so 2 fails like 0.
  if (given != 1) return std::nullopt;
  if (op.set) return OpTarget{OpKind::Set, *op.set};
  if (op.replace_table) return OpTarget{OpKind::ReplaceTable, *op.replace_table};
  return OpTarget{OpKind::Remove, *op.remove};
}

std::string_view op_kind_word(OpKind kind) {
  switch (kind) {
    case OpKind::Set: return "set";
    case OpKind::ReplaceTable: return "replace_table";
    case OpKind::Remove: return "remove";
  }
  return "set";
}

}  // namespace zevo
