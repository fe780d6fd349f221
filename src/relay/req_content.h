// Message content of a Responses request as Messages content blocks: text,
// images and documents (data URLs or web addresses). Never fails: what cannot
// be converted is left out or replaced by a short placeholder.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.h"

namespace zevo {

// {"type":"text","text":text}; the caller has made sure text is usable.
Json text_block(std::string_view text);

// The blocks of one message's content or one tool output (string or parts
// array); an empty array when nothing is usable.
Json convert_content_part(const Json& content);

// The image or document block for a data URL or web address, or none.
std::optional<Json> convert_media_source(std::optional<std::string_view> reference);

}  // namespace zevo
