#include "shell/main_thread.h"

#include <glib.h>

#include <atomic>
#include <memory>
#include <string>

namespace zevo {
namespace {
std::atomic<bool> g_loop_ended{false};
}  // namespace

void mark_main_loop_ended() { g_loop_ended.store(true); }

bool main_loop_ended() { return g_loop_ended.load(); }

void post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Status wait_from_main(std::future<Status>& answer, std::chrono::milliseconds limit, std::string_view timeout_error) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (main_loop_ended() || std::chrono::steady_clock::now() >= end) return fail(std::string(timeout_error));
  }
  return answer.get();
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace zevo
