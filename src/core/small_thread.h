// SmallThread: a thread with a stack of a chosen size, for servers that run
// one thread per connection (std::thread always takes the 8 MiB default).
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace zevo {

class SmallThread {
 public:
  // Starts body on a new thread with a stack of stack_bytes (more under
  // AddressSanitizer, whose frames are larger). Throws std::system_error when
  // no thread can be made, as std::thread does.
  SmallThread(std::size_t stack_bytes, std::move_only_function<void()> body);
  SmallThread(SmallThread&& other) noexcept;
  SmallThread& operator=(SmallThread&&) = delete;
  SmallThread(const SmallThread&) = delete;
  ~SmallThread();  // joins

  void join();

 private:
  pthread_t id_{};
  bool joinable_ = false;
};

}  // namespace zevo
