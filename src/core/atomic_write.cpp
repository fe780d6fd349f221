#include "core/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <system_error>

namespace zevo {
namespace fs = std::filesystem;
using atomic_write_testing::Step;

namespace {

std::atomic<atomic_write_testing::FaultHook> g_fault_hook{nullptr};

// 0 when the step may run, else the errno a test injects.
int injected(Step step) {
  auto hook = g_fault_hook.load();
  return hook ? hook(step) : 0;
}

std::string sys_error(int err) { return std::system_category().message(err); }

// Follows symbolic links to the file that really holds the content, so the
// link itself survives the rename. A dangling link resolves to its target.
Result<fs::path> resolve_target(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return fail(sys_error(errno));
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    fs::path next = fs::read_symlink(path, ec);
    if (ec) return fail(ec.message());
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return fail(sys_error(ELOOP));
}

std::string random_suffix() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  return fmt::format("{:016x}", gen());
}

// Creates the temporary sibling exclusively; never opens something that is already there.
Result<int> create_temporary(const fs::path& target, fs::path& tmp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    tmp = target.parent_path() / fmt::format("{}.zevo-tmp-{}", target.filename().string(), random_suffix());
    if (int err = injected(Step::kCreate)) return fail(sys_error(err));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return fail(sys_error(errno));
  }
  return fail(sys_error(EEXIST));
}

Status write_all(int fd, std::string_view bytes) {
  if (int err = injected(Step::kWrite)) return fail(sys_error(err));
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(sys_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Runs one system call unless a test makes the step fail first.
template <class Call>
Status step(Step which, Call call) {
  if (int err = injected(which)) return fail(sys_error(err));
  if (call() != 0) return fail(sys_error(errno));
  return {};
}

Status sync_folder(const fs::path& dir) {
  if (int err = injected(Step::kSyncDir)) return fail(sys_error(err));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(sys_error(errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(sys_error(err));
  return {};
}

// Writes, flushes and makes the temporary owner-only whatever the umask; closes fd in every case.
Status fill_temporary(int fd, std::string_view bytes) {
  Status st = write_all(fd, bytes);
  if (st) st = step(Step::kSync, [&] { return ::fsync(fd); });
  if (st) st = step(Step::kChmod, [&] { return ::fchmod(fd, 0600); });
  if (!st) {
    ::close(fd);
    return st;
  }
  int err = injected(Step::kClose);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err) return fail(sys_error(err));
  return {};
}

}  // namespace

Status write_atomic(const fs::path& path, std::string_view bytes) {
  auto target = resolve_target(path);
  if (!target) return fail(target.error());
  struct stat st {};
  if (::stat(target->c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return fail(sys_error(EISDIR));
  } else if (errno != ENOENT) {
    return fail(sys_error(errno));
  }
  fs::path tmp;
  auto fd = create_temporary(*target, tmp);
  if (!fd) return fail(fd.error());
  Status done = fill_temporary(*fd, bytes);
  if (done) done = step(Step::kRename, [&] { return ::rename(tmp.c_str(), target->c_str()); });
  if (!done) {
    ::unlink(tmp.c_str());
    return done;
  }
  fs::path dir = target->parent_path();
  return sync_folder(dir.empty() ? fs::path(".") : dir);
}

namespace atomic_write_testing {
void set_fault_hook(FaultHook hook) { g_fault_hook.store(hook); }
}  // namespace atomic_write_testing

}  // namespace zevo
