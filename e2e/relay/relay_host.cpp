// The local relay on its own, for the end-to-end test: serves on a free port
// in front of the given bases, prints its address, and when stdin closes
// prints relay_info's view of the records and stops.
//
//   relay_host <anthropic origin> <openai base>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "relay/info.h"
#include "relay/server.h"
#include "relay/state.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: relay_host <anthropic origin> <openai base>\n");
    return 2;
  }
  auto server = zevo::RelayServer::bind(0);
  auto token = zevo::random_hex(16);
  if (!server || !token) {
    std::fprintf(stderr, "relay_host: cannot start the relay\n");
    return 1;
  }
  auto state = std::make_shared<zevo::RelayState>(*token, server->port(), zevo::relay_http_client(),
                                                  zevo::RelayBases{argv[2], argv[1]});
  server->start(state);
  std::printf("http://127.0.0.1:%u/%s/v1\n", static_cast<unsigned>(server->port()), token->c_str());
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
  }
  std::printf("%s\n", zevo::relay_info_json(true, false, zevo::relay_records(*state->records)).dump().c_str());
  std::fflush(stdout);
  server->stop();
  return 0;
}
