// Host: what the core needs of the desktop shell (windows, views, tray,
// clipboard, opener). The GTK shell implements it; tests use a recording fake.
// Every method may be called from any thread unless it says otherwise.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace zevo {

class Host {
 public:
  virtual ~Host() = default;

  // Sends a named event to the main view only; dropped when there is none.
  virtual void emit(std::string_view event, const Json& payload) = 0;

  // Runs fn on the main (UI) thread.
  virtual void run_on_main(std::function<void()> fn) = 0;

  // Puts text on the clipboard as plain text.
  virtual Status copy_text(const std::string& text) = 0;

  // Opens an address in the user's browser, passed as one argument, never
  // through a shell; waits until the opener has answered.
  virtual Status open_url(const std::string& url) = 0;

  // Runs a script in the view with that label ("main", "site", "bridge").
  virtual Status eval_in_view(std::string_view label, const std::string& script) = 0;
};

}  // namespace zevo
