#include "shell/dev_requests.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <vector>

#include "core/text.h"
#include "app/dev_folder.h"

namespace zevo {
namespace {

std::vector<std::string> words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::optional<double> number(const std::string& word) {
  double value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

}  // namespace

RecRequest parse_rec_request(std::string_view text) {
  auto parts = words(text);
  RecRequest out{parts.empty() ? std::string() : clean_request_name(parts[0]), 10};
  if (parts.size() > 1) {
    if (auto secs = number(parts[1]); secs && *secs == *secs) out.seconds = *secs;
  }
  out.seconds = std::clamp(out.seconds, 1.0, 60.0);
  return out;
}

std::optional<std::pair<double, double>> parse_click_request(std::string_view text) {
  std::vector<double> numbers;
  for (const auto& w : words(text))
    if (auto n = number(w)) numbers.push_back(*n);
  if (numbers.size() != 2) return std::nullopt;
  return std::pair{numbers[0], numbers[1]};
}

std::uint32_t parse_window_number(std::string_view text) {
  std::string_view t = trim(text);
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) return 0;
  return value;
}

}  // namespace zevo
