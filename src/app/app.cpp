#include "app/app.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "app/log.h"

namespace zevo {

std::atomic<bool> relay_running{false};

// Workers that grow with the work: a task that finds every worker busy gets a
// new one, so tasks blocked on the network or the bridge never hold others
// up. Up to `keep` idle workers stay for later tasks; the rest end.
// Timers run on a thread of their own and hand their task to the workers.
struct App::Pool {
  explicit Pool(unsigned keep) : keep(keep), timers_thread([this] { timers.run(); }) {}

  void post(std::function<void()> task) {
    std::lock_guard lock(mutex);
    if (stopped) return;
    queue.push_back(std::move(task));
    if (queue.size() <= waiting) {
      wake.notify_one();
      return;
    }
    try {
      std::thread([this] { work(); }).detach();
      ++live;
    } catch (const std::system_error&) {
      // No new thread now: a running worker takes the task when it is free.
    }
  }

  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (!queue.empty()) {
        auto task = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        continue;
      }
      if (stopped || waiting >= keep) break;
      ++waiting;
      wake.wait(lock);
      --waiting;
    }
    // Notified under the lock: stop() cannot return, and the pool cannot go,
    // before this thread has let go of it.
    if (--live == 0) all_done.notify_all();
  }

  void stop() {
    std::deque<std::function<void()>> dropped;
    {
      std::unique_lock lock(mutex);
      stopped = true;
      dropped.swap(queue);
      wake.notify_all();
      all_done.wait(lock, [this] { return live == 0; });
    }
    timers_guard.reset();
    timers.stop();
    if (timers_thread.joinable()) timers_thread.join();
  }

  std::mutex mutex;
  std::condition_variable wake;      // a task was queued, or the pool stops
  std::condition_variable all_done;  // the last worker ended
  std::deque<std::function<void()>> queue;
  const unsigned keep;
  unsigned live = 0;     // workers started and not yet ended
  unsigned waiting = 0;  // workers idle on `wake`
  bool stopped = false;

  boost::asio::io_context timers;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> timers_guard{timers.get_executor()};
  std::thread timers_thread;
};

App::App(unsigned threads) : pool_(std::make_unique<Pool>(threads)) {}

App::~App() { shutdown(); }

// A task that throws (a library inside the relay start, the updater, a
// download) must not end the process: the recent errors keep it, without the
// exception's text, which may quote what the library was reading.
void App::post(std::function<void()> task) {
  pool_->post([this, task = std::move(task)] {
    try {
      task();
    } catch (...) {
      log_error(*this, "后台任务：程序内部出错");
    }
  });
}

void App::post_after(std::chrono::steady_clock::duration delay, std::function<void()> task) {
  auto timer = std::make_shared<boost::asio::steady_timer>(pool_->timers, delay);
  timer->async_wait([this, timer, task = std::move(task)](const boost::system::error_code& error) mutable {
    if (!error) post(std::move(task));
  });
}

void App::shutdown() {
  stopping_.store(true);
  pool_->stop();
}

}  // namespace zevo
