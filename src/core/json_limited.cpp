/*
 * Screens JSON text and locates the fault in refused text. Without a callback the text goes to
 * read_json, which takes the depth limit itself; with one it goes to the library, after a separate
 * depth scan. Both ways refuse NUL bytes first. json_error_offset repeats the checks with a SAX
 * parse into ErrorPlace, which builds no tree.
 */
#include "core/json_limited.h"

#include <string>

#include "core/json_reader.h"

namespace zevo {
namespace {

// Builds nothing; remembers where the parser gave up.
struct ErrorPlace {
  std::size_t offset = 0;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(Json::string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  // Also called for a number out of range. Returning false ends the parse and makes sax_parse
  // return false.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    offset = position;
    return false;
  }
};

}  // namespace

// Keeps a counter instead of recursing, so the depth of the text costs no stack. It does not match
// bracket kinds; "[}" is left for the parser to refuse.
std::optional<std::size_t> json_too_deep_at(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 512, this returns the index of the bracket that opens level 513.
      if (++depth > kJsonDepthLimit) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

Json parse_json_limited(std::string_view text, const Json::parser_callback_t& callback) {
  if (!callback) return parse_json_limited(text, LoneSurrogates::kRefuse);
  if (text.find('\0') != std::string_view::npos) return Json(Json::value_t::discarded);
  // The library call below gets no depth limit, so the scan has to come first.
  if (json_too_deep_at(text)) return Json(Json::value_t::discarded);
  return Json::parse(text, callback, /*allow_exceptions=*/false);
}

Json parse_json_limited(std::string_view text, LoneSurrogates lone) {
  // Valid JSON holds no raw NUL byte; the library takes one for the end of
  // the text, and a file read so and written back would lose what follows.
  if (text.find('\0') != std::string_view::npos) return Json(Json::value_t::discarded);
  return read_json(text, kJsonDepthLimit, lone);
}

std::size_t json_error_offset(std::string_view text) {
  // Asked first, because the SAX parse has no depth limit and would accept well-formed deep text
  // without giving a place.
  if (auto deep = json_too_deep_at(text)) return *deep + 1;
  ErrorPlace place;
  if (!Json::sax_parse(text, &place, nlohmann::detail::input_format_t::json, /*strict=*/true)) return place.offset;
  // The library accepted the text, so a NUL that it took for the end is the cause left to look
  // for: "{}" followed by a NUL gives 3.
  const std::size_t nul = text.find('\0');
  return nul == std::string_view::npos ? 0 : nul + 1;
}

}  // namespace zevo
