#include "platform/swap_in.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

namespace zevo {

namespace fs = std::filesystem;

bool name_taken(const fs::path& p) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(p, ignored));
}

fs::path swap_aside(const fs::path& staged) { return fs::path(staged).concat(".old"); }

Status swap_in(const fs::path& staged, const fs::path& target, Exchange exchange) {
  // A swap whose put-back failed left the target missing and its copy aside;
  // a leftover aside would also make every later two-rename swap fail.
  const fs::path aside = swap_aside(staged);
  std::error_code ignored;
  if (name_taken(aside)) {
    if (!name_taken(target)) {
      if (::rename(aside.c_str(), target.c_str()) != 0) return fail(std::strerror(errno));
    } else if (fs::remove_all(aside, ignored); name_taken(aside)) {
      return fail(ignored ? ignored.message() : std::strerror(ENOTEMPTY));
    }
  }
  if (exchange == Exchange::WhereSupported &&
      ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    return {};
  }
  const int exchange_error = exchange == Exchange::Never ? EINVAL : errno;
  if (!name_taken(target)) {
    if (::rename(staged.c_str(), target.c_str()) == 0) return {};
    return fail(std::strerror(errno));
  }
  if (exchange_error != EINVAL && exchange_error != ENOSYS) return fail(std::strerror(exchange_error));
  if (::rename(target.c_str(), aside.c_str()) != 0) return fail(std::strerror(errno));
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    const int error = errno;
    // When this fails too, the next swap puts the target back first.
    ::rename(aside.c_str(), target.c_str());
    return fail(std::strerror(error));
  }
  if (::rename(aside.c_str(), staged.c_str()) != 0) fs::remove_all(aside, ignored);
  return {};
}

}  // namespace zevo
