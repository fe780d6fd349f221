/*
 * Tests the shell script that opens Claude Code: its quoting, its exact text, the private file it
 * is written to and the terminal started on it. The fixture swaps in a fake terminal that runs on
 * its own, so a test learns what it was given by waiting for the record it leaves under root_.
 */
#include "claude/launcher.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "testing/claude_home.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::file_mode;
using testing::read_file;
using testing::write_file;

TEST(ClaudeLauncherText, QuotesEveryPlace) {
  // Nothing can be escaped inside single quotes, so the quote in o'neil closes the string, adds an
  // escaped quote and opens it again.
  EXPECT_EQ(shell_quote("/Users/o'neil/x y"), R"('/Users/o'\''neil/x y')");
  EXPECT_EQ(shell_quote("$(rm -rf ~)"), "'$(rm -rf ~)'");
  EXPECT_EQ(claude_launcher_text("/opt/claude", "/home/o'neil", "/bin/bash"),
            "#!/bin/bash -l\n"
            "# Zevo API 打开 Claude Code 用的，可以删\n"
            "cd '/home/o'\\''neil' || cd \"$HOME\"\n"
            "clear\n"
            "exec '/opt/claude'\n");
}

struct ClaudeLauncher : testing::ClaudeHomeTest {
  // A terminal stand-in that writes its arguments, one a line, beside itself.
  fs::path fake_terminal() {
    const fs::path program = root_ / "term/x-terminal-emulator";
    // The record is renamed into place once complete, so a reader that sees args never finds half
    // of it.
    write_file(program, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
                        "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n");
    ::chmod(program.c_str(), 0755);
    return program;
  }
  std::string terminal_args() {
    // The terminal is started detached: wait for its record.
    for (int i = 0; i < 500 && !fs::exists(root_ / "term/args"); ++i) {
      // 500 rounds of 20 ms end the wait after about ten seconds, so a terminal that never starts
      // fails the test instead of hanging it.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return read_file(root_ / "term/args");
  }
};

TEST_F(ClaudeLauncher, WritesAPrivateScriptAndOpensItInATerminal) {
  env_.set("ZEVO_DEV_TERMINAL", fake_terminal().string()).set("SHELL", "/bin/sh");
  const fs::path dir = data_dir_ / "sub";
  ASSERT_TRUE(write_claude_launcher("/opt/claude", home_, dir));
  const fs::path file = dir / "open-claude-code.command";
  EXPECT_EQ(file_mode(file), 0700u);
  EXPECT_EQ(read_file(file), claude_launcher_text("/opt/claude", home_, "/bin/sh"));
  EXPECT_EQ(terminal_args(), "-e\n" + file.string() + "\n");
}

TEST_F(ClaudeLauncher, NoTerminalIsReported) {
  auto opened = write_claude_launcher("/opt/claude", home_, data_dir_);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "终端没打开");
  // The script stays on disk although opening it failed.
  EXPECT_TRUE(fs::exists(data_dir_ / "open-claude-code.command"));
}

}  // namespace
}  // namespace zevo
