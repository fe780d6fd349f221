/*
 * Compares one value of a tool's file with the value the rules would write and records a drift if
 * they disagree. The order of the checks decides what can be reported: tier models nothing,
 * setup-time values only their absence, and the rest a difference too.
 */
#include "rules/drift.h"

#include "core/json_doc.h"
#include "core/text.h"

namespace zevo {
namespace {

bool contains(const Json& v, std::string_view what) {
  return v.is_string() && v.get_ref<const std::string&>().find(what) != std::string::npos;
}

std::string as_text(const Json& v) {
  return v.is_string() ? v.get<std::string>() : v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void op_value_differs(const std::optional<Json>& current, const Json& rule_value, const std::string& key,
                      const Endpoints& endpoints, std::vector<Drift>& drifts) {
  // Stands before the absence check, so a missing tier model is not reported either.
  if (contains(rule_value, "{model_")) return;
  bool absent = !current || (current->is_string() && is_blank(current->get_ref<const std::string&>()));
  if (absent) {
    drifts.push_back({Drift::Kind::Missing, key, "", ""});
    return;
  }
  // These values are unknown here; that the file has one at all is enough.
  for (std::string_view moment : {"{key}", "{model}", "{effort}", "{local}"})
    if (contains(rule_value, moment)) return;
  auto wanted = render_placeholders(rule_value, endpoints, PlaceholderValues{});
  // A value that cannot be rendered from the endpoints alone counts as no drift.
  if (!wanted || json_same(*current, *wanted)) return;
  drifts.push_back({Drift::Kind::Differs, key, as_text(*current), as_text(*wanted)});
}

}  // namespace zevo
