// Message content of a Responses request as Messages content blocks: text,
// images and documents (data URLs or web addresses). Never fails: what cannot
// be converted is left out or replaced by a short placeholder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.h"

namespace zevo {

// {"type":"text","text":text}; the caller has made sure text is usable.
Json text_block(std::string text);

// The blocks of one message's content or one tool output (string or parts
// array); an empty array when nothing is usable. Texts are moved out of content.
Json convert_content_part(Json& content);

// The image or document block for a data URL or web address, or none. A data
// URL's payload is moved out of reference when it makes a block.
std::optional<Json> convert_media_source(std::string* reference);

}  // namespace zevo
