// A reader of JSON text that builds the tree straight from the bytes, several
// times faster than the library's parser on large texts (the relay reads
// whole conversations on every turn). It takes and refuses the same texts as
// Json::parse(text, nullptr, false) and builds the same value, with one
// addition: arrays and objects nested deeper than depth_limit are refused, and
// one option: lone surrogate escapes may read as U+FFFD.
// Nothing here throws except std::bad_alloc.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/json.h"

namespace zevo {

// How an escaped surrogate that is not half of a pair reads: refused, as the
// library does, or as U+FFFD, as a browser reads bytes that are not UTF-8
// (a page's JSON.stringify writes a lone surrogate of its text as \ud800).
enum class LoneSurrogates { kRefuse, kReplace };

// The value of text, or a discarded value (is_discarded()) when text is no
// JSON, nests deeper than depth_limit or holds a number out of double range.
Json read_json(std::string_view text, std::size_t depth_limit, LoneSurrogates lone = LoneSurrogates::kRefuse);

}  // namespace zevo
