// One client connection of the relay: HTTP/1.1 requests read in order, each
// handed to relay_handle_request and its answer written before the next.
#pragma once

#include <stop_token>

#include "relay/client_stream.h"
#include "relay/server.h"
#include "relay/state.h"

namespace zevo {

// What the server keeps of a connection while it is served.
class ConnectionWatch {
 public:
  virtual ~ConnectionWatch() = default;
  // The connection waits for its next request (true) or has one to answer
  // (false). False when the server has closed it to make room.
  virtual bool set_waiting(bool waiting) = 0;
};

// Serves requests until the client leaves, a deadline passes, an answer ends
// the connection, or stop is requested.
void serve_relay_connection(ClientStream& stream, RelayState& state, const RelayTimeouts& timeouts,
                            ConnectionWatch& watch, std::stop_token stop);

}  // namespace zevo
