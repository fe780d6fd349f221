#include "platform/swap_in.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

namespace zevo {

namespace fs = std::filesystem;

Status swap_in(const fs::path& staged, const fs::path& target) {
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return {};
  const int exchange_error = errno;
  std::error_code ignored;
  if (exchange_error == ENOENT && !fs::exists(fs::symlink_status(target, ignored))) {
    if (::rename(staged.c_str(), target.c_str()) == 0) return {};
    return fail(std::strerror(errno));
  }
  if (exchange_error != EINVAL && exchange_error != ENOSYS) return fail(std::strerror(exchange_error));
  const fs::path aside = fs::path(staged).concat(".old");
  if (::rename(target.c_str(), aside.c_str()) != 0) return fail(std::strerror(errno));
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::rename(aside.c_str(), target.c_str());
    return fail(std::strerror(error));
  }
  if (::rename(aside.c_str(), staged.c_str()) != 0) fs::remove_all(aside, ignored);
  return {};
}

}  // namespace zevo
