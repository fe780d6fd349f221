/*
 * Derives each pause from the previous one and its time.
 */
#include "shell/retry_pause.h"

#include <algorithm>

namespace zevo {

std::chrono::milliseconds RetryPause::next(Clock::time_point now) {
  // After a 10 s pause only a gap over 30 s is quiet.
  bool quiet = last_.count() < 0 || now - last_at_ > last_ + 2 * kCap;
  last_ = quiet ? std::chrono::milliseconds{0} : std::min(kCap, last_.count() == 0 ? kFirst : last_ * 2);
  last_at_ = now;
  return last_;
}

}  // namespace zevo
