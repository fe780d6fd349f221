// Date-time texts of the RFC 3339 form ("2026-03-01T10:00:00Z", "t" or a
// blank may separate date and time; fractions and numeric offsets allowed).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zevo {

// Unix seconds of the instant the text names (offset applied, fractions
// dropped); none when the text is not a valid RFC 3339 date-time.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

}  // namespace zevo
