// Small GET/HEAD fetches that answer a value or nothing (the cause is not
// reported). Each call uses http_client(15 s).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zevo {

// The body of a 2xx answer when it is at most cap bytes (reading stops past
// the cap); none on a transport failure, another status or a longer body.
// The bytes are handed on unchanged.
std::optional<std::string> http_get_text(const std::string& url, std::size_t cap);
// http_get_text with a cap of 65,536 bytes.
std::optional<std::string> fetch_text_capped(const std::string& url);

// Content-Length of a HEAD answer as an unsigned number: "+"? digits, within
// 64 bits, only visible ASCII. Only a 2xx answer gives a size: an error page's
// length is not the size of the thing asked for.
std::optional<std::uint64_t> fetch_content_length(const std::string& url);

// A HEAD answer: its status (0 when none arrived) and its Content-Length read
// by the rule above, whatever the status.
struct HeadAnswer {
  long status = 0;
  std::optional<std::uint64_t> content_length;
};
HeadAnswer head_content_length(const std::string& url);
// The parsing rule above on one header value.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace zevo
