// What the self-updater works with: the manifest's updater settings, the
// running version and platform, the bundle that an update replaces, and the
// restart into it. Built once from the running program; tests put their own
// into UpdState::config (fake hosts, throwaway keys, a temporary bundle).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace zevo {

class App;
namespace fs = std::filesystem;

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // update documents, tried in order
  std::string public_key;              // base64 of the minisign public-key file
  std::string current_version;
  std::string target = "linux";        // "{{target}}" and the first half of the platform key
  std::string arch;                    // "{{arch}}", e.g. "x86_64"
  // The folder an update replaces; none when the program runs outside a bundle.
  std::optional<fs::path> bundle;
  fs::path executable;                 // the program, relative to the bundle
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};
  // The largest package taken: the update document is unsigned, so a broken
  // or hostile mirror could otherwise stream into the cache without end.
  std::uint64_t max_package = std::uint64_t{300} << 20;
  // Starts the program at that path in place of this process; answers only on failure.
  std::function<Status(const fs::path&)> restart;

  // "{target}-{arch}": the key of this platform in the document's "platforms".
  std::string platform() const { return target + "-" + arch; }
};

// The running program's: the manifest's endpoints and key, this build's
// version and architecture, the bundle that holds the executable.
UpdaterConfig builtin_updater_config();

// UpdState::config, filled with builtin_updater_config() on first use.
std::shared_ptr<const UpdaterConfig> updater_config(App& app);

}  // namespace zevo
