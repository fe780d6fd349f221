// wait_until: polls for what another thread should bring about, up to a
// limit, so a regression fails its test with a message instead of hanging
// it until ctest's time-out.
#pragma once

#include <chrono>
#include <thread>

namespace zevo::testing {

// Whether ready() held before limit passed.
template <class Ready>
bool wait_until(Ready ready, std::chrono::milliseconds limit = std::chrono::minutes(2)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace zevo::testing
