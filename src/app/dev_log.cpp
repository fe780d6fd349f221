#include "app/dev_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "app/switches.h"

namespace zevo {
namespace {

std::string clock_stamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return fmt::format("{}.{:03}", buf, ms);
}

}  // namespace

void append_ui_log(std::string_view text) {
  auto dir = dev_env("ZEVO_DEV_DIR");
  if (!dir) return;
  std::string path = (std::filesystem::path(*dir) / "ui.log").string();
  // The page may log what it shows, so the file stays private to the user.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = fmt::format("{} {}\n", clock_stamp(), text);
  // One write, so concurrent lines never mix inside one line.
  [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace zevo
