#include "net/http_fetch.h"

#include <strings.h>

#include <charconv>

#include "net/http_client.h"

namespace zevo {

namespace {
constexpr auto kFetchTimeout = std::chrono::seconds(15);
constexpr std::size_t kTextCap = 65536;
}  // namespace

std::optional<std::string> http_get_text(const std::string& url, std::size_t cap) {
  auto response = http_client(kFetchTimeout).send(HttpRequest{"GET", url, {}, {}, cap});
  if (!response || !response->ok()) return std::nullopt;
  return std::move(response->body);
}

std::optional<std::string> fetch_text_capped(const std::string& url) {
  return http_get_text(url, kTextCap);
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  }
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

HeadAnswer head_content_length(const std::string& url) {
  const auto response = http_client(kFetchTimeout).head(url);
  if (!response) return {};
  HeadAnswer answer{response->status, std::nullopt};
  for (const auto& [name, value] : response->headers) {
    if (name.size() == 14 && strncasecmp(name.c_str(), "content-length", 14) == 0) {
      answer.content_length = parse_content_length(value);
      break;
    }
  }
  return answer;
}

std::optional<std::uint64_t> fetch_content_length(const std::string& url) {
  const HeadAnswer answer = head_content_length(url);
  if (answer.status < 200 || answer.status > 299) return std::nullopt;
  return answer.content_length;
}

}  // namespace zevo
