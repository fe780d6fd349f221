#include "testing/fake_package.h"

#include <algorithm>
#include <charconv>

namespace zevo::testing {
namespace {

// The first byte asked for by "bytes=N-", or none.
std::optional<std::size_t> range_start(const FakeRequest& request) {
  const std::string range = request.header("range");
  constexpr std::string_view prefix = "bytes=";
  if (!range.starts_with(prefix) || !range.ends_with('-')) return std::nullopt;
  std::size_t start = 0;
  const char* first = range.data() + prefix.size();
  const char* last = range.data() + range.size() - 1;
  if (std::from_chars(first, last, start).ptr != last) return std::nullopt;
  return start;
}

void send_body(Reply& reply, int status, std::string_view body, const PackageServing& s) {
  reply.begin_stream(status, {{"Content-Type", "application/octet-stream"}});
  const std::size_t limit = std::min(body.size(), s.cut_after.value_or(body.size()));
  const std::size_t piece = s.piece == 0 ? std::max<std::size_t>(limit, 1) : s.piece;
  for (std::size_t at = 0; at < limit; at += piece) {
    if (at > 0 && s.pause.count() > 0) reply.pause(s.pause);
    if (!reply.chunk(body.substr(at, std::min(piece, limit - at)))) return;
  }
  if (s.cut_after) return reply.close();
  reply.end_stream();
}

}  // namespace

void serve_package(FakeHttpServer& server, const std::string& path, PackageServing serving) {
  server.on("HEAD", path, [serving](const FakeRequest&, Reply& reply) {
    if (serving.status != 200) return reply.send(serving.status, "");
    if (serving.head_zero) return reply.send(200, "", {{"Content-Type", "application/octet-stream"}});
    if (serving.head_length) return reply.send(200, serving.bytes, {{"Content-Type", "application/octet-stream"}});
    reply.raw("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
  });
  server.on("GET", path, [serving](const FakeRequest& request, Reply& reply) {
    if (serving.status != 200) return reply.send(serving.status, "");
    const auto start = serving.honour_range ? range_start(request) : std::nullopt;
    if (start && *start >= serving.bytes.size()) return reply.send(416, "");
    const std::string body = serving.bytes.substr(start.value_or(0)) + serving.extra;
    send_body(reply, start ? 206 : 200, body, serving);
  });
}

}  // namespace zevo::testing
