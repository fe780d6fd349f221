// Small text helpers: UTF-8 checks, trimming, white space.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zevo {

bool is_valid_utf8(std::string_view s);
// Code points of valid UTF-8 text (invalid input gives what decodes).
std::vector<char32_t> utf8_codepoints(std::string_view s);
// U+0000 to U+001F and U+007F to U+009F.
bool is_control_char(char32_t c);
// True when s has no character other than Unicode white space.
bool is_blank(std::string_view s);
// s without Unicode white space at both ends.
std::string_view trim(std::string_view s);
// Appends code point c (at most U+10FFFF) encoded as UTF-8.
void append_utf8(std::string& out, char32_t c);
// Bytes read as UTF-8 text, each malformed byte replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The first n characters (code points) of valid UTF-8 text, never splitting one.
std::string first_chars(std::string_view text, std::size_t n);

}  // namespace zevo
