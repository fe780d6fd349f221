// A download mirror on a FakeHttpServer: serves a package at one path with
// HEAD (Content-Length, zero or none), GET with Range (206 for the rest, 416 past
// the end, or a plain 200 when the range is ignored), a fixed error status,
// and bodies sent in pieces with pauses, cut short or made longer.
//
//   FakeHttpServer server;
//   serve_package(server, "/c.dmg", {.bytes = std::string(4096, 'x'), .piece = 1024});
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "testing/fake_http_server.h"

namespace zevo::testing {

struct PackageServing {
  std::string bytes{};
  int status = 200;             // any other value answers every GET and HEAD with it and an empty body
  bool head_length = true;      // HEAD answers carry Content-Length
  bool head_zero = false;       // HEAD answers say Content-Length: 0
  bool honour_range = true;     // false: a Range header is ignored (200, whole package)
  std::size_t piece = 0;        // body sent in pieces of this size (0: one piece)
  std::chrono::milliseconds pause{0};        // between two pieces
  std::optional<std::size_t> cut_after{};    // the connection closes after this many body bytes
  std::string extra{};          // sent after the package bytes
};

void serve_package(FakeHttpServer& server, const std::string& path, PackageServing serving);

}  // namespace zevo::testing
