#include "shell/retry_pause.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

using namespace std::chrono_literals;

TEST(RetryPause, AtOnceThenDoublingToTheCapAndOverAfterAQuietSpell) {
  RetryPause pause;
  auto now = RetryPause::Clock::time_point{} + 1h;
  std::vector<long> got;
  for (int i = 0; i < 8; ++i) {
    auto p = pause.next(now);
    got.push_back(static_cast<long>(p.count()));
    now += p + 100ms;  // the next failure soon after the try
  }
  EXPECT_EQ(got, (std::vector<long>{0, 1000, 2000, 4000, 8000, 10000, 10000, 10000}));
  // Failures that keep coming right after the try never reset the pause...
  EXPECT_EQ(pause.next(now).count(), 10000);
  // ...but one a quiet spell after the last try starts over.
  now += 10s + 21s;
  EXPECT_EQ(pause.next(now).count(), 0);
  EXPECT_EQ(pause.next(now + 10ms).count(), 1000);
}

}  // namespace
}  // namespace zevo
