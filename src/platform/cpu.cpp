#include "platform/cpu.h"

#include <atomic>

#include "app/switches.h"

namespace zevo {
namespace {

// -1: no stand-in; 0 or 1: the tests' answer.
std::atomic<int> stand_in{-1};

}  // namespace

bool is_apple_silicon() {
  if (const int answer = stand_in.load(); answer >= 0) return answer == 1;
  return dev_fake_install() && !dev_env("ZEVO_DEV_INTEL");
}

void set_apple_silicon_answer(std::optional<bool> answer) { stand_in = answer ? int{*answer} : -1; }

}  // namespace zevo
