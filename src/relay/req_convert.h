// Turns an OpenAI Responses request for a Claude model into the body of an
// Anthropic Messages request (always streamed). Pure: no I/O, no clock.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/result.h"

namespace zevo {

// Messages tool name -> (namespace, name) as the request spelled them.
using ToolOrigins = std::map<std::string, std::pair<std::string, std::string>>;
// Messages tool names made from custom (free-form input) tools.
using CustomTools = std::set<std::string>;

struct ConvertedRequest {
  std::string model;  // as received
  Json body;          // the Messages request body
  ToolOrigins tool_origins;
  CustomTools custom_tools;
};

// The only error is "没写型号": the request is not an object with a non-empty string "model".
// Texts are moved from the request into the body, not copied.
Result<ConvertedRequest> convert_responses_request(Json request);

}  // namespace zevo
