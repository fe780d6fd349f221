// App: the application handle that every command, task and handler receives.
// It owns the managed state, the command table and the worker pool.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "app/app_state.h"
#include "app/command_table.h"

namespace zevo {

class Host;

class App {
 public:
  // threads: worker threads for task commands and background tasks.
  explicit App(unsigned threads = 4);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  AppState state;
  UpdState upd;
  CommandTable commands;

  // The shell; null until the shell is up (and in tests without one).
  Host* host() const { return host_.load(); }
  void set_host(Host* host) { host_.store(host); }

  // Runs task on the worker pool; blocking work (files, processes, HTTP) is
  // fine there. An exception it lets out goes to the recent errors.
  void post(std::function<void()> task);

  // Runs task on the worker pool once delay has passed; no worker waits
  // meanwhile. A task still waiting at shutdown is dropped.
  void post_after(std::chrono::steady_clock::duration delay, std::function<void()> task);

  // Stops the pool after the tasks already running; later posts are dropped.
  void shutdown();

  // True once shutdown has begun: long waits give up so the pool can be joined.
  bool stopping() const { return stopping_.load(); }

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
  std::atomic<Host*> host_{nullptr};
  std::atomic<bool> stopping_{false};
};

}  // namespace zevo
