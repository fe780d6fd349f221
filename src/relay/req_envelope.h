// The reasoning envelope: Claude's thinking carried through Codex's history
// in a reasoning item's "encrypted_content": "zevo1:" + base64(compact JSON),
// {"t": thinking, "s": signature} or {"r": redacted data}.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.h"

namespace zevo {

std::string thinking_envelope(std::string_view thinking, std::string_view signature);
std::string redacted_envelope(std::string_view data);

// The thinking or redacted_thinking block an envelope holds, or none when the
// text is no envelope (no prefix, non-canonical base64, wrong fields).
std::optional<Json> read_envelope(std::string_view text);

}  // namespace zevo
