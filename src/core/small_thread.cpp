/*
 * Runs a move-only callable on a pthread whose stack size the caller picks. The callable is passed
 * through the heap, and the new thread destroys it after the run. The destructor waits for the
 * thread unless it was joined or moved away.
 */
#include "core/small_thread.h"

#include <memory>
#include <system_error>
#include <utility>

namespace zevo {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer makes stack frames larger, so the requested size is scaled up.
constexpr std::size_t kStackFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kStackFactor = 4;
#else
constexpr std::size_t kStackFactor = 1;
#endif
#else
constexpr std::size_t kStackFactor = 1;
#endif

void* run(void* task) {
  std::unique_ptr<std::move_only_function<void()>> body(static_cast<std::move_only_function<void()>*>(task));
  (*body)();
  return nullptr;
}

}  // namespace

SmallThread::SmallThread(std::size_t stack_bytes, std::move_only_function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes * kStackFactor);
  auto task = std::make_unique<std::move_only_function<void()>>(std::move(body));
  int rc = pthread_create(&id_, &attr, &run, task.get());
  pthread_attr_destroy(&attr);
  // On failure no thread took the callable, so task still owns it and frees it during the throw.
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_create");
  task.release();  // the thread owns it now
  joinable_ = true;
}

SmallThread::SmallThread(SmallThread&& other) noexcept
    : id_(other.id_), joinable_(std::exchange(other.joinable_, false)) {}

SmallThread::~SmallThread() { join(); }

void SmallThread::join() {
  if (!joinable_) return;
  pthread_join(id_, nullptr);
  joinable_ = false;
}

}  // namespace zevo
