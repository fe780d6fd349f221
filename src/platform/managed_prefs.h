// Administrator-managed preferences: property lists named after an app's
// bundle identifier in a system folder, with a per-user sub-folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zevo {

// The folder that holds the managed property lists on this system.
std::filesystem::path managed_preferences_dir();

// The top-level keys of a property list (XML or binary) whose top level is a
// dictionary; none when the file is missing, unreadable or not such a list.
std::optional<std::vector<std::string>> plist_dict_keys(const std::filesystem::path& file);

}  // namespace zevo
