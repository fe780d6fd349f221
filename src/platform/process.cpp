#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

extern char** environ;

namespace zevo {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Reads what is available; false at end of stream or on error.
bool drain(int fd, std::string& into, std::size_t cap) {
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      std::size_t room = into.size() < cap ? cap - into.size() : 0;
      into.append(buf, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

void record_status(int status, ProcessOutcome& outcome) {
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
}

}  // namespace

Result<ProcessOutcome> run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) return fail("没有要运行的程序");
  Pipe out, err;
  if (!out.open() || (options.capture_stderr && !err.open())) return fail(std::strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  if (options.capture_stderr) {
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Whatever a library opened without close-on-exec stays with us too.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so a deadline also ends whatever it started.
  posix_spawnattr_setpgroup(&attr, 0);
  short flags = POSIX_SPAWN_SETPGROUP;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  flags |= POSIX_SPAWN_SETSIGDEF;
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(fmt::format("无法启动 {}：{}", argv[0], std::strerror(rc)));
  out.close_write();
  err.close_write();
  ::fcntl(out.read, F_SETFL, O_NONBLOCK);
  if (err.read >= 0) ::fcntl(err.read, F_SETFL, O_NONBLOCK);

  ProcessOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + options.deadline;
  bool out_open = true, err_open = err.read >= 0;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // Everything the program wrote before it ended is in the pipes now.
      if (out_open) drain(out.read, outcome.out, options.max_output);
      if (err_open) drain(err.read, outcome.err, options.max_output);
      record_status(status, outcome);
      return outcome;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      outcome.timed_out = true;
      record_status(status, outcome);
      return outcome;
    }
    pollfd fds[2];
    nfds_t n = 0;
    if (out_open) fds[n++] = {out.read, POLLIN, 0};
    if (err_open) fds[n++] = {err.read, POLLIN, 0};
    // Short slices: the end of the program is noticed by waitpid, not by the pipes.
    int slice = static_cast<int>(std::min<long long>(left.count(), 30));
    ::poll(fds, n, slice);
    if (out_open) out_open = drain(out.read, outcome.out, options.max_output);
    if (err_open) err_open = drain(err.read, outcome.err, options.max_output);
  }
}

}  // namespace zevo
