/*
 * Reads a file in 64 KiB pieces until end of file; read_file_or_none wraps read_file_bytes and
 * turns its errors into none.
 */
#include "core/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zevo {

Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& path) {
  // Opening a folder for reading succeeds; the error for it comes from the first read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(std::system_category().message(errno));
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may overwrite errno.
      int err = errno;
      ::close(fd);
      return fail(std::system_category().message(err));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

std::optional<std::string> read_file_or_none(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  // Still none when the file was missing.
  return std::move(*bytes);
}

}  // namespace zevo
