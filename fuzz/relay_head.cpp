// The relay's HTTP server fed raw bytes over a real connection: any request
// head, body framing and trailer, then the handler behind it and the service's
// answers the input chose (in front of the request bytes), one for each call
// to the service in turn. The server must answer or close, and never take the
// process down.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <curl/curl.h>

#include "fuzz/relay_upstream.h"
#include "relay/server.h"

namespace {

struct Relay {
  // curl and its TLS library are set up here, before the relay's threads: their
  // clean-up at exit then comes after the relay has stopped and its threads
  // have let their own state go, not before.
  bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  std::shared_ptr<zevo::RelayState> state = zevo::fuzz::FuzzService::get().relay_state();
  std::unique_ptr<zevo::RelayServer> server = zevo::RelayServer::bind(
      0, {.head = std::chrono::milliseconds(500), .stall = std::chrono::milliseconds(500)});
  Relay() {
    if (!server) std::abort();
    server->start(state);
  }
  ~Relay() { server->stop(); }
};

int connect_to(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  while (true) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    int error = errno;
    ::close(s);
    if (error != EINTR) std::abort();
  }
}

// Reads until the server closes; a server that neither answers nor closes
// within a generous time (a loaded machine is slow) is a finding.
void drain(int s) {
  char buf[65536];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (true) {
    pollfd p{s, POLLIN, 0};
    int r = ::poll(&p, 1, 1000);  // the fuzzer's timer signal interrupts waits
    if (r < 0 && errno != EINTR) std::abort();
    if (r <= 0) {
      if (std::chrono::steady_clock::now() < deadline) continue;
      std::fprintf(stderr, "relay neither answered nor closed the connection\n");
      std::abort();
    }
    ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Relay relay;
  zevo::fuzz::Input in(data, size);
  zevo::fuzz::FuzzService::get().answer_from(in);
  std::string_view request = in.rest();
  data = reinterpret_cast<const std::uint8_t*>(request.data());
  size = request.size();
  int s = connect_to(relay.server->port());
  for (std::size_t sent = 0; sent < size;) {
    ssize_t n = ::send(s, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server answered early and closed
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(s, SHUT_WR);
  drain(s);
  ::close(s);
  return 0;
}
