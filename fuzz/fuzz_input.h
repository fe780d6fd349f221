// Reading a fuzz input as a few fields: choices from single bytes and texts
// cut at NUL bytes, so the seeds stay readable files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zevo::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return rest_.empty(); }
  // The next byte, 0 once the input is used up.
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  // A number below n (n > 0) from the next byte.
  std::size_t below(std::size_t n) { return byte() % n; }
  // The text up to the next NUL byte (which is consumed), or all that is left.
  std::string_view field() {
    std::size_t end = rest_.find('\0');
    std::string_view out = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return out;
  }
  std::string_view rest() {
    std::string_view out = rest_;
    rest_ = {};
    return out;
  }

 private:
  std::string_view rest_;
};

}  // namespace zevo::fuzz
