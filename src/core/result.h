// Result<T>: a value or an error text. Error texts are the ones the page sees
// (snake_case codes or Chinese "动作：细节" sentences), so they stay plain strings.
#pragma once

#include <expected>
#include <string>

namespace zevo {

template <class T>
using Result = std::expected<T, std::string>;

// Success without a value.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace zevo
