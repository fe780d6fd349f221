// Host: what the core needs of the desktop shell (windows, views, tray,
// clipboard, opener). The GTK shell implements it; tests use a recording fake.
// Every method may be called from any thread unless it says otherwise.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace zevo {

// An open-file dialog for one file: its title and one filter, a name with
// the file extensions (without the dot) it shows.
struct FileDialog {
  std::string title;
  std::string filter_name;
  std::vector<std::string> extensions;
};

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

  // Shows the dialog, attached to the main window when there is one, and
  // waits for the choice: the chosen file's local path, none when the dialog
  // was closed without one, an error when the choice is not a local file.
  // Blocks: never call it on the main thread.
  virtual Result<std::optional<std::string>> pick_file(const FileDialog& dialog) = 0;

  // True while a view with that label exists.
  virtual bool has_view(std::string_view label) = 0;

  // Starts loading url in the view; does not wait for the load.
  virtual Status navigate_view(std::string_view label, const std::string& url) = 0;

  // Hides the view; nothing when there is none.
  virtual void hide_view(std::string_view label) = 0;

  // Destroys the view; nothing when there is none.
  virtual void close_view(std::string_view label) = 0;

  // Loads an empty page in the view and waits until that load has committed:
  // the page before is gone then, and its pagehide handlers have run. Gives up
  // with an error when there is no such view or the load does not commit in
  // time. Blocks: never call it on the main thread.
  virtual Status blank_view(std::string_view label) = 0;

  // Ends the session on the service site: deletes the site's cookies, on any
  // path, except "__Host-zevo_device" and those whose name holds "anubis" in
  // any case, and removes all other data WebKit keeps for the site (storage,
  // IndexedDB, caches, service workers). Other sites' data stays. Pages of the
  // site still open could write theirs back: blank them first. Returns only
  // once all is gone, so a page of the site loaded after it is signed out.
  // Blocks: never call it on the main thread.
  virtual Status reset_site_session() = 0;

  // Sets the text of the tray's balance line; nothing before the tray exists.
  virtual void set_tray_balance(const std::string& text) = 0;

  // Ends the application through its normal exit path (the exit handling
  // runs), then the process with code. Returns at once.
  virtual void exit_app(int code) = 0;
};

}  // namespace zevo
