// Reading the request files of the developer automation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zevo {

struct RecRequest {
  std::string name;  // cleaned, may be empty
  double seconds;    // 1 to 60; 10 when not given
};
RecRequest parse_rec_request(std::string_view text);

// x and y when the text holds exactly two numbers (other words skipped).
std::optional<std::pair<double, double>> parse_click_request(std::string_view text);

// The window number of window-id.txt; 0 when it is not an unsigned 32-bit number.
std::uint32_t parse_window_number(std::string_view text);

}  // namespace zevo
