// The "--moved-from" argument that a move into Applications leaves to the new
// copy, and the decision what to clean up behind the old one.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace zevo {

namespace fs = std::filesystem;

// What the clean-up after a move does: move an old bundle to the Trash, or
// detach the removable volume ("/media/<user>/<name>" or
// "/run/media/<user>/<name>") the old copy ran from.
struct CleanupJob {
  enum class Kind { Trash, Detach };
  Kind kind;
  fs::path path;
  bool operator==(const CleanupJob&) const = default;
};

// The path after the first "--moved-from" (next argument) or "--moved-from="
// (rest of it, possibly empty); all arguments, the program path included, are
// looked at in order. None when the first match is the last argument.
std::optional<std::string> parse_moved_from(std::span<const std::string> args);

struct MoveContext {
  std::optional<fs::path> running_bundle;
  fs::path home;
  // Reads a bundle's identifier; the real one reads its Info.plist.
  std::function<std::optional<std::string>(const fs::path&)> bundle_id;
};

// The clean-up job for an old copy at old_path, or none. The path comes from
// the command line, so a path with ".." gives none, and only a real folder
// inside home's Downloads is ever trashed (see is_trashable_old_copy).
std::optional<CleanupJob> settle_moved_from(const fs::path& old_path, const MoveContext& ctx);

// True when p is a folder below home's Downloads, reached without "..",
// and neither p nor a folder between Downloads and p is a link.
bool is_trashable_old_copy(const fs::path& p, const fs::path& home);

// parse_moved_from and settle_moved_from against the running process.
std::optional<CleanupJob> moved_from_job(int argc, char** argv);

}  // namespace zevo
