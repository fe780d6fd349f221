// The interface's theme and colours in the site page. The host never runs a
// script there to set them: WebKit runs such a script, and whatever the page
// hangs on it, as the user's gesture. The site script asks with the command
// site_look instead and applies the answer itself.
#pragma once

#include <optional>
#include <string_view>

#include "core/json.h"

namespace zevo {

class App;
class CommandTable;

// Keeps the look the main page wants for the site page. A change answers the
// asks that wait for one.
void set_site_look(App& app, std::string_view theme, const std::optional<Json>& look);

// site_look {seen}: answers {theme, look, seq} at once when the kept look is
// not the one numbered `seen`, else when the look next changes. Only the site
// view may call it.
void register_site_look_commands(CommandTable& table);

}  // namespace zevo
