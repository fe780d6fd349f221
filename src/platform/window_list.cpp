#include "platform/window_list.h"

#include <memory>

#include "core/locked.h"

namespace zevo {
namespace {

Locked<std::shared_ptr<const WindowLister>> installed;

}  // namespace

void set_window_lister(WindowLister lister) {
  installed.set(lister ? std::make_shared<const WindowLister>(std::move(lister)) : nullptr);
}

std::optional<std::vector<ScreenWindow>> on_screen_windows() {
  auto lister = installed.get();  // called outside the lock: the lister may block
  if (!lister) return std::nullopt;
  return (*lister)();
}

}  // namespace zevo
