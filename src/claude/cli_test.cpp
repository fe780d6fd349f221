#include "claude/cli.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/claude_home.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

TEST(ClaudeCliVersionWord, FirstWordStartingWithADigit) {
  EXPECT_EQ(version_word("2.1.4 (Claude Code)\n"), "2.1.4");
  EXPECT_EQ(version_word("Claude Code v 1.0.2-beta extra"), "1.0.2-beta");
  EXPECT_EQ(version_word("Claude Code\n"), std::nullopt);
  EXPECT_EQ(version_word(""), std::nullopt);
}

struct ClaudeCli : testing::ClaudeHomeTest {
  // A stand-in program that counts its runs in a file beside it.
  fs::path fake_program(std::string_view output) {
    const fs::path program = root_ / "bin/claude";
    write_file(program, "#!/bin/sh\necho run >> \"$(dirname \"$0\")/runs\"\nprintf '" + std::string(output) + "'\n");
    ::chmod(program.c_str(), 0755);
    return program;
  }
  std::size_t runs() {
    std::string text = read_file(root_ / "bin/runs");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
};

TEST_F(ClaudeCli, NotInstalled) {
  auto info = claude_cli_version();
  EXPECT_FALSE(info.installed);
  EXPECT_EQ(claude_cli_to_json(info).dump(), R"({"installed":false,"path":null,"version":null})");
}

TEST_F(ClaudeCli, InstallPlacesAreFoundWithoutTheOverride) {
  env_.set("ZEVO_DEV_CLAUDE_BIN", std::nullopt).set("SHELL", "/bin/sh");
  write_file(home_ / ".claude/local/claude", "#!/bin/sh\n");
  EXPECT_EQ(find_claude_cli(), home_ / ".claude/local/claude");
  write_file(home_ / ".local/bin/claude", "#!/bin/sh\n");
  EXPECT_EQ(find_claude_cli(), home_ / ".local/bin/claude") << "earlier places win";
}

TEST_F(ClaudeCli, VersionIsCachedPerProgramFile) {
  const fs::path program = fake_program("2.1.4 (Claude Code)\\n");
  env_.set("ZEVO_DEV_CLAUDE_BIN", program.string());
  auto first = claude_cli_version();
  EXPECT_TRUE(first.installed);
  EXPECT_EQ(first.path, program.string());
  EXPECT_EQ(first.version, "2.1.4");
  EXPECT_EQ(claude_cli_version().version, "2.1.4");
  EXPECT_EQ(runs(), 1u) << "the second answer comes from the cache";

  // A new program file (another modification time) is asked again.
  fake_program("Claude Code\\n");
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234567, 0}};
  ::utimensat(AT_FDCWD, program.c_str(), times, 0);
  EXPECT_EQ(claude_cli_version().version, std::nullopt);
  EXPECT_EQ(runs(), 2u);
}

}  // namespace
}  // namespace zevo
