// ClosedPort: a port on 127.0.0.1 that refuses connections for as long as the
// object lives. A socket stays bound to it without listening: the system
// answers every connect with a refusal, and no other socket (another test
// process's server included) can bind the port meanwhile.
//
//   testing::ClosedPort closed;
//   EXPECT_FALSE(fetch(closed.url("/v1/models")));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zevo::testing {

class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}" followed by path.
  std::string url(std::string_view path = "") const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace zevo::testing
