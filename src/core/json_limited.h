// Reading JSON that comes from outside the app (tool files, peers, the
// service, the relay's clients). Deep nesting would overflow the stack in
// every recursive walk over the tree (copies, dumps, comparisons), so text
// nested deeper than kJsonDepthLimit is refused before the tree gets deeper. A
// number out of double range is refused like any other malformed text, and
// so is a NUL byte anywhere (the library stops reading at one).
// Nothing here throws.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "core/json.h"
#include "core/json_reader.h"

namespace zevo {

// Arrays and objects inside each other, the outermost one counted.
inline constexpr std::size_t kJsonDepthLimit = 512;

// The value of text, or a discarded value (is_discarded()) when text is no
// JSON, is nested too deeply, holds a number out of range or a NUL byte. The
// callback is the library's parser callback.
Json parse_json_limited(std::string_view text, const Json::parser_callback_t& callback = nullptr);

// The same, with lone surrogate escapes read as lone says.
Json parse_json_limited(std::string_view text, LoneSurrogates lone);

// Offset of the first bracket that opens a level beyond kJsonDepthLimit, for
// readers that run their own SAX parse. Brackets inside strings do not count.
std::optional<std::size_t> json_too_deep_at(std::string_view text);

// Byte offset at which text stops being acceptable JSON (one past the
// offending character), for error texts that name the place. Meaningful only
// for text parse_json_limited refuses.
std::size_t json_error_offset(std::string_view text);

}  // namespace zevo
