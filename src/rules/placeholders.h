// Placeholders in the values of rules ops: "{key}", "{model}", "{effort}",
// "{model_opus}", "{model_sonnet}", "{model_haiku}", "{local}" come from the
// caller; any other name is one of the rules' endpoints ("{openai}", ...).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "rules/rules.h"

namespace zevo {

// The caller's values for one apply. Absent is not empty: an empty text is
// put in as empty, an absent one leaves its placeholder unfillable.
struct PlaceholderValues {
  std::optional<std::string> key;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> model_opus;
  std::optional<std::string> model_sonnet;
  std::optional<std::string> model_haiku;
  std::optional<std::string> local;
};

using Endpoints = std::map<std::string, std::string>;

// A text with its placeholders filled; other values unchanged. None when a
// placeholder has no value or a "{" has no closing "}".
std::optional<Json> render_placeholders(const Json& value, const Endpoints& endpoints, const PlaceholderValues& values);

// True when the op has a value whose compact JSON text holds "{local}".
bool is_local_placeholder(const Op& op);

}  // namespace zevo
