/*
 * Works out from the command line what an earlier copy of the app left behind after a move. The
 * argument is parsed to a path, the path is classified by location, and the result is at most one
 * job, Trash or Detach, which is returned and not carried out here. Because the path is outside
 * input, each branch checks the bundle identifier and refuses the running bundle before it names a
 * target.
 */
#include "app/moved_from.h"

#include <algorithm>
#include <vector>

#include "app/switches.h"
#include "core/build_settings.h"
#include "install/location.h"
#include "platform/app_bundle.h"

namespace zevo {
namespace {

constexpr std::string_view kFlag = "--moved-from";
constexpr std::string_view kFlagEq = "--moved-from=";

bool is_own_bundle(const fs::path& p, const MoveContext& ctx) {
  auto id = ctx.bundle_id(p);
  return id && *id == kBundleId;
}

// The mount point of a removable volume, "/media/<user>/<name>" or
// "/run/media/<user>/<name>", for a path below one; none above that.
std::optional<fs::path> volume_of(const fs::path& p) {
  std::vector<fs::path> parts;
  for (const auto& part : p) {
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  // The root "/" counts as a part: "/media/me/ZEVO" has 4 and "/run/media/me/ZEVO" has 5. A path
  // must have more parts than that, so the mount point itself gives none.
  const std::size_t depth = parts.size() > 1 && parts[1] == "run" ? 5 : 4;
  if (parts.size() <= depth) return std::nullopt;
  fs::path out;
  for (std::size_t i = 0; i < depth; ++i) out /= parts[i];
  return out;
}

bool has_parent_step(const fs::path& p) {
  return std::any_of(p.begin(), p.end(), [](const fs::path& part) { return part == ".."; });
}

}  // namespace

std::optional<std::string> parse_moved_from(std::span<const std::string> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == kFlag) {
      // The next argument is taken as it stands, even when it looks like the flag itself.
      if (i + 1 < args.size()) return args[i + 1];
      return std::nullopt;
    }
    if (a.starts_with(kFlagEq)) return a.substr(kFlagEq.size());
  }
  return std::nullopt;
}

bool is_trashable_old_copy(const fs::path& p, const fs::path& home) {
  if (home.empty() || has_parent_step(p) || has_parent_step(home)) return false;
  const fs::path downloads = (home / "Downloads").lexically_normal();
  if (!path_starts_with(p, downloads)) return false;
  fs::path at = downloads;
  bool below = false;
  // Walks down one component at a time, since checking p alone would miss a link in the middle.
  // For p equal to Downloads the relative path is ".", which is skipped, so below stays false.
  for (const auto& part : p.lexically_normal().lexically_relative(downloads)) {
    if (part.empty() || part == ".") continue;
    at /= part;
    below = true;
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder fails here, as does a file or a
    // missing entry.
    if (!fs::is_directory(fs::symlink_status(at, ec))) return false;
  }
  return below;
}

std::optional<CleanupJob> settle_moved_from(const fs::path& old_path, const MoveContext& ctx) {
  if (old_path.empty() || has_parent_step(old_path)) return std::nullopt;
  LocationKind kind = classify_location(old_path, ctx.home);
  // Failing this test does not end the search: a translocated path may be gone or be the running
  // bundle itself, and is still handled below.
  if (!same_path(ctx.running_bundle, old_path) && is_own_bundle(old_path, ctx)) {
    if (kind == LocationKind::Downloads) {
      if (!is_trashable_old_copy(old_path, ctx.home)) return std::nullopt;
      return CleanupJob{CleanupJob::Kind::Trash, old_path};
    }
    if (kind == LocationKind::Dmg) {
      if (auto volume = volume_of(old_path)) return CleanupJob{CleanupJob::Kind::Detach, *volume};
      return std::nullopt;
    }
  }
  fs::path name = last_component(old_path);
  if (kind != LocationKind::Translocated || name.empty()) return std::nullopt;
  // macOS ran a translocated copy of the bundle that still sits in Downloads.
  fs::path candidate = ctx.home / "Downloads" / name;
  if (!is_trashable_old_copy(candidate, ctx.home) || same_path(ctx.running_bundle, candidate)) return std::nullopt;
  if (!is_own_bundle(candidate, ctx)) return std::nullopt;
  return CleanupJob{CleanupJob::Kind::Trash, candidate};
}

std::optional<CleanupJob> moved_from_job(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto old_path = parse_moved_from(args);
  if (!old_path) return std::nullopt;
  // An unknown home becomes an empty path, for which is_trashable_old_copy refuses everything.
  MoveContext ctx{running_app_bundle(), fs::path(home_dir().value_or("")), &bundle_identifier};
  return settle_moved_from(*old_path, ctx);
}

}  // namespace zevo
