#include "testing/closed_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zevo::testing {

ClosedPort::ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (fd_ < 0) throw std::runtime_error("ClosedPort: no socket");
  // No SO_REUSEADDR: with it on both sides, Linux lets a second socket bind a
  // port whose holder does not listen.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    ::close(fd_);
    throw std::runtime_error("ClosedPort: cannot bind 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
}

ClosedPort::~ClosedPort() { ::close(fd_); }

std::string ClosedPort::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace zevo::testing
