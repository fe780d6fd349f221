#include "testing/closed_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace zevo {
namespace {

sockaddr_in address(in_addr_t host, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(host);
  return a;
}

// errno of a connect to 127.0.0.1:port, 0 when it succeeded.
int connect_error(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = address(INADDR_LOOPBACK, port);
  int error = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// errno of a bind to host:port as a server binds (SO_REUSEADDR), 0 when it succeeded.
int bind_error(in_addr_t host, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = address(host, port);
  int error = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// Another test process's server cannot take the port while a test counts on
// its refusals.
TEST(ClosedPort, RefusesConnectionsAndCannotBeTakenWhileHeld) {
  testing::ClosedPort closed;
  ASSERT_NE(closed.port(), 0);
  EXPECT_EQ(closed.url("/x"), "http://127.0.0.1:" + std::to_string(closed.port()) + "/x");
  EXPECT_EQ(connect_error(closed.port()), ECONNREFUSED);
  for (in_addr_t host : {INADDR_LOOPBACK, INADDR_ANY}) EXPECT_EQ(bind_error(host, closed.port()), EADDRINUSE) << host;
  EXPECT_EQ(connect_error(closed.port()), ECONNREFUSED);
}

}  // namespace
}  // namespace zevo
