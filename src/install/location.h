// Where an application bundle lives, and path comparison by components.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zevo {

namespace fs = std::filesystem;

enum class LocationKind { Applications, Downloads, Dmg, Translocated, Other, Dev };

// The wire word: "applications", "downloads", "dmg", "translocated", "other", "dev".
std::string_view location_word(LocationKind kind);

// dev without a bundle; then translocated, dmg (removable media: below /media
// or /run/media), applications, downloads, other. Prefixes are compared by
// whole components; an empty home matches nothing.
LocationKind classify_location(const std::optional<fs::path>& bundle, const fs::path& home);

// True when a is given and equals b byte for byte or component by component
// ("/Applications//X.app/" equals "/Applications/X.app").
bool same_path(const std::optional<fs::path>& a, const fs::path& b);

// True when path begins with prefix, component by component.
bool path_starts_with(const fs::path& path, const fs::path& prefix);

// The last named component ("Zevo API.app" for ".../Zevo API.app/"); empty
// when there is none or it is "..".
fs::path last_component(const fs::path& p);

// True for the kinds from which the app cannot update itself: downloads, dmg, translocated.
bool needs_move(LocationKind kind);

struct AppLocation {
  std::optional<fs::path> bundle;  // none when not running from a bundle
  LocationKind kind;
};

// The running executable's bundle, classified against the user's home folder.
AppLocation app_bundle_location();

}  // namespace zevo
