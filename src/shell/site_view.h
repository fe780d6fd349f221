// The site view laid over the main window (pages of the service site with
// the site page script), and the invisible bridge view.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace zevo {

class App;

struct SitePlacement {
  std::string page;
  double x = 0, y = 0, w = 1, h = 1;
  std::string theme;
  bool reload = false;
  std::optional<Json> look;
};

// Shows the site view at the rectangle on the page's address, creating it the
// first time. Any thread but the main one. Errors: "unknown_page", "no_window".
Status site_show(App& app, const SitePlacement& placement);

// Hides the site view; it keeps its page. Any thread.
Status site_hide();

// Creates the invisible bridge view on the service site. Main thread.
Status create_bridge_view(App& app);

}  // namespace zevo
