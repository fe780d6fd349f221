// The relay's HTTP/1.1 server on 127.0.0.1: connection threads that each
// accept a connection, serve its requests in order through
// relay_handle_request, and go back to accepting the next.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "relay/state.h"

namespace zevo {

// More connections than any local client needs. A further one takes the place
// of the connection whose client has kept it waiting longest: for its next
// request, or (for RelayTimeouts::evictable at least) to read an answer or send
// a body. When every one is busy answering, the new one is closed at once.
inline constexpr std::size_t kMaxRelayConnections = 256;

// The name of the relay's connection threads, as the system shows it.
inline constexpr const char* kConnectionThreadName = "relay-conn";

// How long the relay waits on a client.
struct RelayTimeouts {
  // A request head must be complete this long after its first byte, and a new
  // connection's first head this long after it was accepted; an idle keep-alive
  // connection may wait between requests as long as it likes.
  std::chrono::milliseconds head = std::chrono::seconds(60);
  // A write of an answer, or a read of a request body, that makes no progress
  // for this long ends its connection.
  std::chrono::milliseconds stall = std::chrono::seconds(60);
  // Held up this long in such a write or read, a connection gives way at the cap.
  std::chrono::milliseconds evictable = std::chrono::seconds(1);
  // A connection thread that has waited this long for a connection ends,
  // unless it is the last one waiting.
  std::chrono::milliseconds idle_thread = std::chrono::seconds(5);
};

class RelayServer {
 public:
  // Listens on 127.0.0.1 on the first free port of candidate_ports(port); none when none binds.
  static std::unique_ptr<RelayServer> bind(std::uint16_t port, RelayTimeouts timeouts = {});
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  std::uint16_t port() const;
  // Connections whose client has held up a write of their answer or a read of
  // their body for at least the evictable time. Tests wait for it.
  std::size_t held_up() const;
  // Starts accepting on a connection thread.
  void start(std::shared_ptr<RelayState> state);
  // Closes the listener and every connection and waits for their threads.
  // The app never stops its relay; tests do.
  void stop();

  struct Shared;

 private:
  explicit RelayServer(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace zevo
