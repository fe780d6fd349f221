#include "platform/relaunch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "core/file_read.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;

// Open sockets (the relay's listener above all) would stay bound in the new
// program and keep it from binding its own.
void close_descriptors_on_exec() {
  std::error_code ec;
  std::vector<int> fds;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd > 2) fds.push_back(fd);
  }
  for (int fd : fds) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

std::vector<std::string> relaunch_arguments(const fs::path& executable) {
  const std::string cmdline = read_file_or_none("/proc/self/cmdline").value_or("");
  std::vector<std::string> args{executable.string()};
  std::size_t start = cmdline.find('\0');
  while (start != std::string::npos && start + 1 < cmdline.size()) {
    const std::size_t end = cmdline.find('\0', start + 1);
    args.push_back(cmdline.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
    start = end;
  }
  return args;
}

Status relaunch(const fs::path& executable) {
  const std::vector<std::string> args = relaunch_arguments(executable);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  close_descriptors_on_exec();
  ::execv(executable.c_str(), argv.data());
  return fail(fmt::format("重启失败：{}", std::strerror(errno)));
}

}  // namespace zevo
