#include "platform/copy_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zevo {
namespace {

Status failure(const fs::path& path, const std::error_code& ec) { return fail(path.string() + ": " + ec.message()); }
Status errno_failure(const fs::path& path) { return failure(path, std::error_code(errno, std::generic_category())); }

// Not fs::copy_file: it opens without O_CLOEXEC, and a bundle copy lasts
// long enough for a program started meanwhile to inherit the descriptors.
Status copy_file_bytes(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno_failure(from);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    Status failed = errno_failure(to);
    ::close(in);
    return failed;
  }
  Status result;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = errno_failure(from);
    if (n <= 0) break;
    for (ssize_t done = 0; done < n && result;) {
      ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) result = errno_failure(to);
      else done += w;
    }
    if (!result) break;
  }
  ::close(in);
  if (::close(out) != 0 && result) result = errno_failure(to);
  return result;
}

Status copy_entry(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return errno_failure(from);
  std::error_code ec;
  if (S_ISLNK(st.st_mode)) {
    fs::copy_symlink(from, to, ec);
    return ec ? failure(to, ec) : Status{};
  }
  if (S_ISREG(st.st_mode)) {
    if (auto copied = copy_file_bytes(from, to); !copied) return copied;
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return errno_failure(to);
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return failure(from, std::make_error_code(std::errc::not_supported));
  // Writable while it fills; the folder's own mode is set once it is full.
  if (::mkdir(to.c_str(), 0700) != 0) return errno_failure(to);
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto copied = copy_entry(it->path(), to / it->path().filename()); !copied) return copied;
  }
  if (ec) return failure(from, ec);
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return errno_failure(to);
  return {};
}

}  // namespace

Status copy_tree(const fs::path& from, const fs::path& to) { return copy_entry(from, to); }

}  // namespace zevo
