#include "claude/cli.h"

#include <sys/stat.h>

#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/switches.h"
#include "codex/detect.h"

namespace zevo {
namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

struct Mtime {
  long long sec = 0;
  long long nsec = 0;
  bool operator==(const Mtime&) const = default;
};

std::optional<Mtime> modification_time(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Mtime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

struct VersionCache {
  std::mutex lock;
  std::optional<fs::path> path;
  std::optional<Mtime> mtime;
  std::optional<std::string> version;
};

VersionCache& version_cache() {
  static VersionCache cache;
  return cache;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

Json claude_cli_to_json(const ClaudeCliInfo& info) {
  Json out = Json::object();
  out["installed"] = info.installed;
  out["path"] = info.path ? Json(*info.path) : Json(nullptr);
  out["version"] = info.version ? Json(*info.version) : Json(nullptr);
  return out;
}

std::optional<fs::path> find_claude_cli() {
  if (auto bin = dev_env("ZEVO_DEV_CLAUDE_BIN")) {
    if (*bin == "none") return std::nullopt;
    return fs::path(*bin);
  }
  if (auto home = home_dir()) {
    const fs::path h(*home);
    for (const fs::path& c : {h / ".local/bin/claude", h / ".claude/local/claude", fs::path("/opt/homebrew/bin/claude"),
                              fs::path("/usr/local/bin/claude"), h / ".npm-global/bin/claude", h / ".bun/bin/claude",
                              h / ".volta/bin/claude"}) {
      if (is_file(c)) return c;
    }
  } else {
    for (const fs::path& c : {fs::path("/opt/homebrew/bin/claude"), fs::path("/usr/local/bin/claude")}) {
      if (is_file(c)) return c;
    }
  }
  return login_shell_lookup("claude");
}

std::optional<std::string> version_word(std::string_view output) {
  std::size_t i = 0;
  while (i < output.size()) {
    while (i < output.size() && is_ascii_space(output[i])) ++i;
    std::size_t start = i;
    while (i < output.size() && !is_ascii_space(output[i])) ++i;
    if (i > start && output[start] >= '0' && output[start] <= '9') return std::string(output.substr(start, i - start));
  }
  return std::nullopt;
}

ClaudeCliInfo claude_cli_version() {
  auto program = find_claude_cli();
  if (!program) return {};
  const auto mtime = modification_time(*program);
  auto& cache = version_cache();
  {
    std::lock_guard guard(cache.lock);
    if (cache.path && (cache.path->native() == program->native() || *cache.path == *program) && cache.mtime == mtime) {
      return {true, program->string(), cache.version};
    }
  }
  std::optional<std::string> version;
  if (auto out = run_with_timeout({program->string(), "--version"}, std::chrono::seconds(5))) version = version_word(*out);
  {
    std::lock_guard guard(cache.lock);
    cache.path = *program;
    cache.mtime = mtime;
    cache.version = version;
  }
  return {true, program->string(), version};
}

}  // namespace zevo
