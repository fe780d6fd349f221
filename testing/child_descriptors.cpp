#include "testing/child_descriptors.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <regex>
#include <sstream>

extern char** environ;

namespace zevo::testing {

std::vector<std::string> fd_targets(std::string_view listing) {
  static const std::regex own_listing(R"(/proc/\d+/fd)");
  std::vector<std::string> out;
  std::istringstream lines{std::string(listing)};
  for (std::string line; std::getline(lines, line);) {
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const auto space = line.rfind(' ', arrow - 1);
    const int fd = std::stoi(line.substr(space + 1, arrow - space - 1));
    std::string target = line.substr(arrow + 4);
    if (fd > 2 && !std::regex_match(target, own_listing)) out.push_back(std::move(target));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> inherited_by_child() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {"pipe failed"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  char ls[] = "ls", l[] = "-l", dir[] = "/proc/self/fd";
  char* argv[] = {ls, l, dir, nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string listing;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    listing.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (rc != 0) return {"spawn failed"};
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return fd_targets(listing);
}

}  // namespace zevo::testing
