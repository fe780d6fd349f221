// Developer automation: a thread that watches request files in the developer
// folder and runs scripts in the views, takes screenshots and recordings of
// the main window, clicks into it and types into the site view.
#pragma once

#include <filesystem>

namespace zevo {

// Starts the watching thread for a trusted developer folder; never stops.
void start_dev_automation(const std::filesystem::path& dev_dir);

}  // namespace zevo
