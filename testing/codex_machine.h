// ScopedCodexMachine: for one test, the machine counts as able (or unable)
// to run the Codex desktop package, whatever the platform would answer.
#pragma once

#include "platform/cpu.h"

namespace zevo::testing {

class ScopedCodexMachine {
 public:
  explicit ScopedCodexMachine(bool able) { set_apple_silicon_answer(able); }
  ~ScopedCodexMachine() { set_apple_silicon_answer(std::nullopt); }
  ScopedCodexMachine(const ScopedCodexMachine&) = delete;
  ScopedCodexMachine& operator=(const ScopedCodexMachine&) = delete;
};

}  // namespace zevo::testing
