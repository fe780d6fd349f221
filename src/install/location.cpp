/*
 * Sorts application bundles by where they live, from the text of the path alone: links are not
 * followed and nothing has to exist. Paths are cut into components first, so that spelling
 * differences do not matter and a prefix matches whole names only. The running app's bundle and
 * home folder are fed into the same classification.
 */
#include "install/location.h"

#include <string>
#include <vector>

#include "app/switches.h"
#include "platform/app_bundle.h"

namespace zevo {
namespace {

// Components as a path compares them: repeated and trailing separators and
// "." segments (other than a leading one) carry no meaning.
std::vector<std::string> components(const fs::path& p) {
  const std::string& s = p.native();
  std::vector<std::string> out;
  // The root is a component of its own, so "/a" and "a" stay different.
  if (!s.empty() && s.front() == '/') out.emplace_back("/");
  std::size_t i = 0;
  // "/Applications//X.app/" gives "/", "Applications", "X.app": the empty parts between separators
  // are dropped.
  while (i < s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    bool leading = i == 0;
    if (!part.empty() && (part != "." || leading)) out.push_back(std::move(part));
    i = j + 1;
  }
  return out;
}

}  // namespace

std::string_view location_word(LocationKind kind) {
  switch (kind) {
    case LocationKind::Applications: return "applications";
    case LocationKind::Downloads: return "downloads";
    case LocationKind::Dmg: return "dmg";
    case LocationKind::Translocated: return "translocated";
    case LocationKind::Other: return "other";
    case LocationKind::Dev: return "dev";
  }
  return "other";
}

bool path_starts_with(const fs::path& path, const fs::path& prefix) {
  auto p = components(path);
  auto q = components(prefix);
  // The size check also keeps std::equal from reading past the end of p.
  if (q.empty() || q.size() > p.size()) return false;
  return std::equal(q.begin(), q.end(), p.begin());
}

LocationKind classify_location(const std::optional<fs::path>& bundle, const fs::path& home) {
  if (!bundle) return LocationKind::Dev;
  const fs::path& p = *bundle;
  // Goes first because such a path may also lie below /media, and would then be taken for a dmg.
  if (p.native().find("/AppTranslocation/") != std::string::npos) return LocationKind::Translocated;
  // What macOS mounts under /Volumes, a Linux desktop mounts under /media or /run/media.
  if (path_starts_with(p, "/media") || path_starts_with(p, "/run/media")) return LocationKind::Dmg;
  if (path_starts_with(p, "/Applications")) return LocationKind::Applications;
  // With an empty home, home / "Downloads" would be the relative path "Downloads" and could match
  // a relative bundle path.
  if (!home.empty()) {
    if (path_starts_with(p, home / "Applications")) return LocationKind::Applications;
    if (path_starts_with(p, home / "Downloads")) return LocationKind::Downloads;
  }
  return LocationKind::Other;
}

bool same_path(const std::optional<fs::path>& a, const fs::path& b) {
  if (!a) return false;
  if (a->native() == b.native()) return true;
  // ".." is compared as an ordinary component and not resolved.
  return components(*a) == components(b);
}

fs::path last_component(const fs::path& p) {
  fs::path name;
  for (const auto& part : p) {
    // A trailing separator yields an empty last part, which must not replace the name found before
    // it.
    if (!part.empty() && part != "." && part != "/") name = part;
  }
  return name == ".." ? fs::path() : name;
}

bool needs_move(LocationKind kind) {
  return kind == LocationKind::Downloads || kind == LocationKind::Dmg || kind == LocationKind::Translocated;
}

AppLocation app_bundle_location() {
  auto bundle = running_app_bundle();
  return AppLocation{bundle, classify_location(bundle, fs::path(home_dir().value_or("")))};
}

}  // namespace zevo
