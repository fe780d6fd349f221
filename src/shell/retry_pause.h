// How long a view waits before loading its page again after the load failed
// or its web process ended: at once the first time, then a pause that doubles
// up to a cap, so a page that fails or crashes on every load does not spin.
#pragma once

#include <chrono>

namespace zevo {

class RetryPause {
 public:
  using Clock = std::chrono::steady_clock;

  // The pause before the next try, for a failure at now. A failure after a
  // quiet spell (twice the cap) starts over at no pause.
  std::chrono::milliseconds next(Clock::time_point now);

  static constexpr std::chrono::milliseconds kFirst{1000};
  static constexpr std::chrono::milliseconds kCap{10000};

 private:
  std::chrono::milliseconds last_{-1};  // none yet
  Clock::time_point last_at_{};
};

}  // namespace zevo
