// site_event: what the site page script reports (route changes, drawn pages,
// dialogs, links to open), turned into events for the main page.
#pragma once

#include <chrono>
#include <string_view>

#include "core/json.h"

namespace zevo {

class App;
class CommandTable;

// Acts only for the "site" view; never fails. An "open" is honoured only
// once, and within a few seconds, after a press noted below: the page's
// script can send one at any time.
void site_event(App& app, std::string_view view, std::string_view kind, const Json& data);

// A real pointer press of the user in the site view (one view per process);
// the shell notes them from the window system's events, which a page cannot
// make. `at` is for tests.
void note_site_press(std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now());

// Uses up the last press noted: true when it came within the last few
// seconds. One press lets one address out, by "open" or by navigation.
bool take_site_press();

// A new document in the site view starts without the user's press, as a
// browser's does.
void forget_site_press();

void register_site_commands(CommandTable& table);

}  // namespace zevo
