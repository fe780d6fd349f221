// Runs a short external program from an argument list (never through a shell),
// reads its output while it runs, and kills its whole process group when the
// deadline passes. Blocking: call it from a worker thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace zevo {

struct ProcessOptions {
  std::chrono::milliseconds deadline{std::chrono::seconds(10)};
  bool capture_stderr = false;  // otherwise standard error is discarded
  std::size_t max_output = 1 << 20;  // bytes kept per stream; the rest is read and dropped
};

struct ProcessOutcome {
  std::string out;
  std::string err;  // only with capture_stderr
  bool timed_out = false;  // the deadline passed and the group was killed
  std::optional<int> exit_code;  // set when it exited normally
  std::optional<int> signal;  // set when a signal ended it
  bool succeeded() const { return exit_code == 0; }
};

// argv[0] is the program: a path, or a name looked up on PATH. Standard input
// is /dev/null. Fails only when the program cannot be started.
Result<ProcessOutcome> run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace zevo
