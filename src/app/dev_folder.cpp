/*
 * Decides whether a developer folder may be used and writes files in it that only their owner can
 * read. dev_dir takes the folder from the environment and passes it through trusted_dev_dir. Both
 * file writers share write_with_flags and differ only in truncating or appending; they don't check
 * the folder themselves, so callers get it from dev_dir first.
 */
#include "app/dev_folder.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/switches.h"
#include "core/text.h"

namespace zevo {
namespace {

// write may take only part of the text: if 4 of 10 bytes go out, the next round sends the
// remaining 6. A call interrupted by a signal is repeated.
Status write_fd(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status write_with_flags(const fs::path& path, std::string_view text, int flags) {
  // O_NOFOLLOW refuses a link in the last part of the path only. The mode given here applies just
  // to a new file, so the fchmod below also tightens an existing one.
  int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  ::fchmod(fd, 0600);
  Status done = write_fd(fd, text);
  ::close(fd);
  return done;
}

}  // namespace

Result<fs::path> trusted_dev_dir(const fs::path& dir) {
  struct stat st {};
  // lstat doesn't follow a link, so a link to a folder fails the directory check below.
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(fmt::format("{}: {}", dir.string(), std::strerror(errno)));
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    // The last folder is made by mkdir to get 0700 from the start, and mkdir fails if something
    // has appeared there meanwhile. The second lstat fills st for the checks below.
    if (::mkdir(dir.c_str(), 0700) != 0 || ::lstat(dir.c_str(), &st) != 0)
      return fail(fmt::format("{}: {}", dir.string(), std::strerror(errno)));
  }
  if (!S_ISDIR(st.st_mode)) return fail(fmt::format("{} is not a folder", dir.string()));
  if (st.st_uid != ::geteuid()) return fail(fmt::format("{} belongs to another user", dir.string()));
  // Reading by others is allowed: 0755 passes, 0775 does not.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return fail(fmt::format("{} can be written by others", dir.string()));
  return dir;
}

std::optional<fs::path> dev_dir() {
  auto value = dev_env("ZEVO_DEV_DIR");
  if (!value) return std::nullopt;
  auto dir = trusted_dev_dir(*value);
  if (!dir) return std::nullopt;
  return *dir;
}

Status write_private_file(const fs::path& path, std::string_view text) {
  return write_with_flags(path, text, O_TRUNC);
}

Status append_private_file(const fs::path& path, std::string_view text) {
  return write_with_flags(path, text, O_APPEND);
}

std::string clean_request_name(std::string_view text) {
  std::string_view trimmed = trim(text);
  std::string out;
  const char* p = trimmed.data();
  const char* end = p + trimmed.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    // GLib returns -1 for an invalid sequence and -2 for one that is cut short. Only one byte is
    // skipped, so decoding resumes at the next: "a\xFFb" gives "ab".
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      ++p;  // a stray byte is dropped like any other unwanted character
      continue;
    }
    const char* next = g_utf8_next_char(p);
    GUnicodeType type = g_unichar_type(c);
    bool numeric = type == G_UNICODE_DECIMAL_NUMBER || type == G_UNICODE_LETTER_NUMBER || type == G_UNICODE_OTHER_NUMBER;
    if (g_unichar_isalpha(c) || numeric || c == '-' || c == '_') out.append(p, next);
    p = next;
  }
  return out;
}

}  // namespace zevo
