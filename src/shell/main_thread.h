// Handing work to the GTK main thread from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <string_view>

#include "core/result.h"

namespace zevo {

// Queues fn for the main loop; it runs later even when called on the main thread.
void post_to_main(std::function<void()> fn);

// True on the thread that runs the GTK main loop.
bool on_main_thread();

// Called once the GTK main loop has returned for good.
void mark_main_loop_ended();
bool main_loop_ended();

// Runs fn on the main thread and waits for its value (at once when already
// there). Once the main loop has ended nothing runs there any more, so a
// waiting caller gets T{} instead: the worker pool is joined at exit, and a task
// waiting here forever would keep the process from ending.
template <class T>
T call_on_main(std::function<T()> fn) {
  if (on_main_thread()) return fn();
  if (main_loop_ended()) return T{};
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(fn));
  auto result = task->get_future();
  post_to_main([task] { (*task)(); });
  while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (main_loop_ended()) return T{};
  }
  return result.get();
}

// Waits for a status the main thread sets later. Gives up with timeout_error
// after limit, or when the main loop has ended: a web process that hangs, or
// the app quitting, must not keep the caller waiting for ever. Not on the main
// thread.
Status wait_from_main(std::future<Status>& answer, std::chrono::milliseconds limit, std::string_view timeout_error);

}  // namespace zevo
