// Tool definitions and the tool choice of a Responses request, as Messages
// tools. Names and call ids are reduced to at most 128 of [A-Za-z0-9_-].
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "relay/req_convert.h"

namespace zevo {

// Keeps ASCII letters, digits and "-", makes every other character "_", cuts
// after 128 characters; an empty text gives fallback.
std::string sanitize_tool_name(std::string_view text, std::string_view fallback);

// "namespace__name" when the namespace is given and not empty, else the name;
// sanitized with the fallback "tool".
std::string tool_name(std::optional<std::string_view> ns, std::string_view name);

struct ConvertedTools {
  Json tools = Json::array();  // Messages tool list, in request order
  ToolOrigins origins;
  CustomTools custom;
};

// The request's "tools" as Messages tools; unusable tools are dropped.
ConvertedTools convert_tools(const Json& request);

// The Messages "tool_choice" object (only meaningful when there are tools).
Json convert_tool_choice(const Json& request);

}  // namespace zevo
