/*
 * Chooses a terminal program and starts it detached, with a script to run if one is given.
 * open_terminal gets the program from find_terminal, which takes the developer's override first
 * and otherwise tries a fixed list of names, looking each up in the PATH folders through on_path.
 * Finding none becomes an error before an argument list is built.
 */
#include "platform/terminal.h"

#include <unistd.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/switches.h"
#include "platform/launch.h"

namespace zevo {
namespace fs = std::filesystem;

namespace {

bool is_executable_file(const fs::path& path) {
  std::error_code ec;
  // access alone would accept a folder too, since its X bit only means it may be entered.
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // The rest is cut off before the entry is judged, so the continue below still advances:
    // "/a::/b" yields "/a", "" and "/b".
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    // An empty or relative entry would mean the working folder: not searched.
    if (dir.empty() || dir.front() != '/') continue;
    fs::path candidate = fs::path(dir) / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> find_terminal() {
  if (auto dev = dev_env("ZEVO_DEV_TERMINAL")) return fs::path(*dev);
  constexpr std::array<std::string_view, 5> kTerminals = {"x-terminal-emulator", "gnome-terminal", "konsole",
                                                          "xfce4-terminal", "xterm"};
  for (auto name : kTerminals) {
    if (auto found = on_path(name)) return found;
  }
  return std::nullopt;
}

Status open_terminal(const std::optional<fs::path>& script) {
  auto terminal = find_terminal();
  if (!terminal) return fail("终端没打开");
  std::vector<std::string> argv = {terminal->string()};
  if (script) {
    // gnome-terminal takes the command after "--"; the others after "-e".
    argv.push_back(terminal->filename() == "gnome-terminal" ? "--" : "-e");
    argv.push_back(script->string());
  }
  return launch_detached(argv);
}

}  // namespace zevo
