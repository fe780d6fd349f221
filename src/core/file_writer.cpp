/*
 * Keeps one descriptor, with -1 for closed; open first closes an earlier one, and close may be
 * called repeatedly.
 */
#include "core/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zevo {

Status FileWriter::open(const std::filesystem::path& path, bool append, unsigned mode) {
  (void)close();
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  fd_ = ::open(path.c_str(), flags, mode);
  if (fd_ < 0) return fail(std::strerror(errno));
  return {};
}

Status FileWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    // A write may take fewer bytes than offered: if 4 of 10 go through, the loop continues with
    // the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status FileWriter::close() {
  if (fd_ < 0) return {};
  const int rc = ::close(fd_);
  // Forgotten even when close failed, so the number is not closed twice.
  fd_ = -1;
  if (rc != 0 && errno != EINTR) return fail(std::strerror(errno));
  return {};
}

}  // namespace zevo
