// Handing work to the GTK main thread from any thread.
#pragma once

#include <functional>
#include <future>

namespace zevo {

// Queues fn for the main loop; it runs later even when called on the main thread.
void post_to_main(std::function<void()> fn);

// True on the thread that runs the GTK main loop.
bool on_main_thread();

// Runs fn on the main thread and waits for its value (at once when already there).
template <class T>
T call_on_main(std::function<T()> fn) {
  if (on_main_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(fn));
  auto result = task->get_future();
  post_to_main([task] { (*task)(); });
  return result.get();
}

}  // namespace zevo
