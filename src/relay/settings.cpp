/*
 * Reads, checks, writes and creates the relay's port and token. Text from disk goes through one
 * strict parser that yields a complete config or none, so no half-filled config gets out. Fresh
 * configs are drawn from random bytes, and a port expands into the list of fallbacks to try.
 */
#include "relay/settings.h"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/data_dir.h"
#include "core/atomic_write.h"
#include "core/file_read.h"
#include "core/json_limited.h"
#include "relay/state.h"

namespace zevo {
namespace {

bool is_hex_token(const std::string& token) {
  if (token.size() < 16) return false;
  for (unsigned char c : token) {
    if (!std::isxdigit(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<RelayConfig> parse_relay_json(std::string_view text) {
  bool duplicate = false;
  std::set<std::string> keys;
  // Depth 1 is the top-level object, so a key repeated inside a nested value does not count. The
  // check has to run during parsing, because the finished object holds one entry per key.
  auto note_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key && !keys.insert(parsed.get<std::string>()).second) {
      duplicate = true;
    }
    return true;
  };
  Json doc = parse_json_limited(text, note_keys);
  if (doc.is_discarded() || !doc.is_object() || duplicate) return std::nullopt;
  auto port = doc.find("port");
  auto token = doc.find("token");
  if (port == doc.end() || token == doc.end() || !token->is_string()) return std::nullopt;
  // The range is tested on the JSON number before it is narrowed: 65536 cast to 16 bits would
  // become 0.
  if (!port->is_number_integer() || *port < 1024 || *port > 65535) return std::nullopt;
  std::string token_text = token->get<std::string>();
  if (!is_hex_token(token_text)) return std::nullopt;
  std::optional<RelayConfig> config(std::in_place);
  config->port = port->get<std::uint16_t>();
  config->token = std::move(token_text);
  return config;
}

std::optional<RelayConfig> read_relay_json(const std::filesystem::path& dir) {
  std::error_code ec;
  // Settings are a few dozen bytes; a large file is not ours.
  if (fs::file_size(dir / "relay.json", ec) > 65536 || ec) return std::nullopt;
  auto text = read_file_or_none(dir / "relay.json");
  if (!text) return std::nullopt;
  return parse_relay_json(*text);
}

std::string relay_json_text(const RelayConfig& config) {
  Json doc = Json::object();
  doc["port"] = config.port;
  doc["token"] = config.token;
  return doc.dump();
}

void write_relay_json(const std::filesystem::path& dir, const RelayConfig& config) {
  if (!ensure_private_dir(dir)) return;
  (void)write_atomic(dir / "relay.json", relay_json_text(config));
}

std::optional<RelayConfig> new_relay_config() {
  auto port_hex = random_hex(2);
  auto token = random_hex(16);
  if (!port_hex || !token) return std::nullopt;
  // Four hex digits give 0 to 65535; ffff becomes 20000 + 5535 = 25535.
  unsigned v = static_cast<unsigned>(std::stoul(*port_hex, nullptr, 16));
  return RelayConfig{static_cast<std::uint16_t>(20000 + v % 30000), *token};
}

std::vector<std::uint16_t> candidate_ports(std::uint16_t port) {
  std::vector<std::uint16_t> out;
  for (unsigned i = 0; i < 12; ++i) {
    // From port 65530, i = 1 gives 65537, which the cast turns into 1 and the next line drops.
    auto candidate = static_cast<std::uint16_t>(port + 7 * i);
    if (candidate >= 1024) out.push_back(candidate);
  }
  out.push_back(0);
  return out;
}

}  // namespace zevo
