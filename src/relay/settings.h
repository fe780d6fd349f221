// The relay's settings: a port and a secret path token, kept in relay.json in
// the data directory so the address written into Codex stays valid.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevo {

struct RelayConfig {
  std::uint16_t port = 0;
  std::string token;  // ASCII hex digits, at least 16
  bool operator==(const RelayConfig&) const = default;
};

// Accepted settings from the text of relay.json: an object with an integer
// "port" of at least 1024 and a "token" of 16 or more hex digits, no key
// twice; other keys are ignored. None for anything else.
std::optional<RelayConfig> parse_relay_json(std::string_view text);
std::optional<RelayConfig> read_relay_json(const std::filesystem::path& dir);

// {"port":N,"token":"..."}, compact, no final line break.
std::string relay_json_text(const RelayConfig& config);
// Writes dir/relay.json atomically (owner-only), creating dir privately; errors are ignored.
void write_relay_json(const std::filesystem::path& dir, const RelayConfig& config);

// New settings: a port in 20000..49999 and a 32-digit token from the secure
// random source; none when that source cannot be used.
std::optional<RelayConfig> new_relay_config();

// The ports tried in order: port + 7i for i = 0..11 in 16 bits, those below
// 1024 left out, then 0 (the system picks one).
std::vector<std::uint16_t> candidate_ports(std::uint16_t port);

}  // namespace zevo
