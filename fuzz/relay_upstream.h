// The relay's state for the relay targets: both bases point at a local port
// that this process holds bound but never listens on, so every call to the
// service is refused at once and no outside host is ever reached.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "relay/state.h"

namespace zevo::fuzz {

inline constexpr const char* kRelayToken = "fuzztoken0123456";

inline std::shared_ptr<RelayState> refused_relay_state() {
  static const int fd = [] {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    return s;
  }();
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::string origin = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  return std::make_shared<RelayState>(kRelayToken, 0, relay_http_client(), RelayBases{origin + "/v1", origin});
}

}  // namespace zevo::fuzz
