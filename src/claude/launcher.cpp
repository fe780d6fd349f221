#include "claude/launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "core/atomic_write.h"
#include "platform/terminal.h"

namespace zevo {
namespace fs = std::filesystem;

namespace {

// The user's shell, so the window gets the PATH of a login (node for Claude
// Code). A shebang line cannot hold blanks: those fall back to /bin/sh.
std::string launcher_shell() {
  const char* shell = std::getenv("SHELL");
  if (shell && shell[0] == '/' && std::strpbrk(shell, " \t\r\n") == nullptr && ::access(shell, X_OK) == 0) {
    return shell;
  }
  return "/bin/sh";
}

}  // namespace

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string claude_launcher_text(const fs::path& program, const fs::path& folder, std::string_view shell) {
  return fmt::format(
      "#!{} -l\n"
      "# Zevo API 打开 Claude Code 用的，可以删\n"
      "cd {} || cd \"$HOME\"\n"
      "clear\n"
      "exec {}\n",
      shell, shell_quote(folder.native()), shell_quote(program.native()));
}

Status write_claude_launcher(const fs::path& program, const fs::path& folder, const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  const fs::path file = dir / "open-claude-code.command";
  if (auto w = write_atomic(file, claude_launcher_text(program, folder, launcher_shell())); !w) return w;
  if (::chmod(file.c_str(), 0700) != 0) return fail(std::strerror(errno));
  if (auto opened = open_terminal(file); !opened) return fail("终端没打开");
  return {};
}

}  // namespace zevo
