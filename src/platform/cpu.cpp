#include "platform/cpu.h"

#include "app/switches.h"

namespace zevo {

bool is_apple_silicon() {
  // Every machine this build runs on can take the package; only the
  // developer switch stands in for a machine that cannot.
  static const bool answer = !dev_env("ZEVO_DEV_INTEL").has_value();
  return answer;
}

}  // namespace zevo
