// What a thread of this process is doing, from /proc, so a test can wait
// until a thread is back where it waits for the next event.
#pragma once

#include <fstream>
#include <optional>
#include <string>

namespace zevo::testing {

// The number of the system call thread tid is blocked in; none while it runs
// or after it has ended.
inline std::optional<long> blocked_in(const std::string& tid) {
  std::ifstream syscall("/proc/self/task/" + tid + "/syscall");
  long number = -1;
  if (!(syscall >> number) || number < 0) return std::nullopt;  // "running", or not in a call
  return number;
}

// How often thread tid has gone to sleep; none after it has ended.
inline std::optional<long> voluntary_sleeps(const std::string& tid) {
  std::ifstream status("/proc/self/task/" + tid + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(line.find(':') + 1));
  }
  return std::nullopt;
}

}  // namespace zevo::testing
