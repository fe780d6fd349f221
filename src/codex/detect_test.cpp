/*
 * Checks the search for Codex against a temporary home folder. The fixture points HOME there and
 * clears the variables that steer the search; tests then plant bundles or a program in the folder
 * and compare the answers. Overrides for a single step live in a ScopedEnv of an inner block, so
 * the next step sees the fixture's values again. The run_with_timeout test starts real shell
 * commands and needs no fixture.
 */
#include "codex/detect.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/bundle.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;

// home is declared before env, so env is built after it and destroyed first: HOME stops naming the
// folder before the folder object goes.
struct CodexDetect : ::testing::Test {
  testing::TempDir home;
  testing::ScopedEnv env;
  CodexDetect() {
    // Developer mode is on because the other switches are ignored without it; they start unset so
    // that the caller's own environment cannot change a result.
    env.set("HOME", home.path().string())
        .set("ZEVO_CODEX_HOME", std::nullopt)
        .set("ZEVO_DEV", "1")
        .set("ZEVO_DEV_NO_CODEX", std::nullopt)
        .set("ZEVO_DEV_FAKE_INSTALL", std::nullopt)
        .set("ZEVO_DEV_CODEX_CLI", std::nullopt);
  }
  // A second call with the same name replaces the bundle's identifier and version, which the
  // search order test relies on.
  void codex_bundle(const char* name, const char* id, const char* version = "26.101") {
    testing::write_bundle(home / "Applications" / name, {{"CFBundleIdentifier", id}, {"CFBundleShortVersionString", version}});
  }
};

TEST_F(CodexDetect, HomeOverrideIsTakenVerbatimUnlessBlank) {
  struct Case {
    std::optional<std::string> value;
    fs::path expected;
  };
  const Case cases[] = {
      {std::nullopt, home / ".codex"},
      {"   ", home / ".codex"},
      {" /tmp/x y ", " /tmp/x y "},
      {"/srv/codex", "/srv/codex"},
  };
  for (const auto& c : cases) {
    // A new ScopedEnv for each case keeps one value from reaching the next; nullopt means the
    // variable is unset. Only a wholly blank value falls back, while " /tmp/x y " keeps both outer
    // spaces.
    testing::ScopedEnv e;
    e.set("ZEVO_CODEX_HOME", c.value);
    EXPECT_EQ(codex_home(), c.expected) << c.value.value_or("<unset>");
  }
}

TEST_F(CodexDetect, AppSearchOrderAndDeveloperSwitches) {
  EXPECT_EQ(find_codex_app(), std::nullopt);
  codex_bundle("Codex.app", "com.example.notcodex");
  EXPECT_EQ(find_codex_app(), std::nullopt) << "a Codex.app of another maker is not Codex";
  codex_bundle("Codex.app", "com.openai.codex");
  codex_bundle("ChatGPT.app", "com.openai.codex", "1.0");
  // Both bundles match by now, and ChatGPT.app wins although its version 1.0 is below 26.101: the
  // order of names decides, not the version.
  EXPECT_EQ(find_codex_app(), home / "Applications/ChatGPT.app");

  {
    testing::ScopedEnv e;
    e.set("ZEVO_DEV_NO_CODEX", "1");
    EXPECT_EQ(find_codex_app(), std::nullopt);
  }
  {
    testing::ScopedEnv e;
    // A path that does not exist makes Codex count as absent, even with both bundles in place.
    e.set("ZEVO_DEV_FAKE_INSTALL", (home / "nothing").string());
    EXPECT_EQ(find_codex_app(), std::nullopt);
    e.set("ZEVO_DEV_FAKE_INSTALL", home.path().string());
    EXPECT_EQ(find_codex_app(), home / "Applications/ChatGPT.app") << "an existing path only lets the search run";
  }
  {
    testing::ScopedEnv e;
    e.set("ZEVO_DEV", std::nullopt).set("ZEVO_DEV_NO_CODEX", "1");
    EXPECT_TRUE(find_codex_app()) << "developer switches need developer mode";
  }
}

TEST_F(CodexDetect, FakeInstallFolderIsNeverTheAnswer) {
  testing::ScopedEnv e;
  // The identifier is right and the path exists, so the search does run, but the bundle lies
  // outside Applications and is not found.
  testing::write_bundle(home / "fake.app", {{"CFBundleIdentifier", "com.openai.codex"}});
  e.set("ZEVO_DEV_FAKE_INSTALL", (home / "fake.app").string());
  EXPECT_EQ(find_codex_app(), std::nullopt);
}

TEST_F(CodexDetect, AppInfoJson) {
  EXPECT_EQ(app_status_to_json(codex_app_info()).dump(),
            R"({"installed":false,"path":null,"version":null,"running":false,"pid":null})");
  codex_bundle("Codex.app", "com.openai.codex", "26.101.2");
  // running and pid come from the live process list, which other tests may share.
  auto info = codex_app_info();
  EXPECT_TRUE(info.installed);
  EXPECT_EQ(info.path, (home / "Applications/Codex.app").string());
  EXPECT_EQ(info.version, "26.101.2");
  EXPECT_EQ(info.running, info.pid.has_value());
  EXPECT_EQ(app_status_to_json({true, "/A/Codex.app", "1.2", false, std::nullopt}).dump(),
            R"({"installed":true,"path":"/A/Codex.app","version":"1.2","running":false,"pid":null})");
  EXPECT_EQ(app_status_to_json({true, "/A/Codex.app", std::nullopt, true, 4242}).dump(),
            R"({"installed":true,"path":"/A/Codex.app","version":null,"running":true,"pid":4242})");
}

TEST_F(CodexDetect, CommandLineProgram) {
  {
    testing::ScopedEnv e;
    // "none" forces absence, and another value counts as installed even when it names no file. The
    // two answers differ within moments, so the switch is not subject to the 60 s for which an
    // answer is kept.
    e.set("ZEVO_DEV_CODEX_CLI", "none");
    EXPECT_FALSE(find_codex_cli());
    e.set("ZEVO_DEV_CODEX_CLI", "/no/such/codex");
    EXPECT_TRUE(find_codex_cli());
  }
  testing::write_file(home / ".local/bin/codex", "#!/bin/sh\n");
  EXPECT_TRUE(find_codex_cli());
}

TEST(RunWithTimeout, AnswersTextOnlyForAFinishedProgramWithUtf8Output) {
  using namespace std::chrono_literals;
  EXPECT_EQ(run_with_timeout({"sh", "-c", "echo 版本 1; exit 1"}, 5s), "版本 1\n") << "the exit status is not looked at";
  // Octal 377 is the byte 0xFF, which cannot occur in UTF-8.
  EXPECT_EQ(run_with_timeout({"sh", "-c", "printf '\\377'"}, 5s), std::nullopt);
  // "early" is printed before the limit, yet output of an unfinished program is dropped whole.
  EXPECT_EQ(run_with_timeout({"sh", "-c", "echo early; sleep 30"}, 300ms), std::nullopt);
  EXPECT_EQ(run_with_timeout({"/no/such/program"}, 5s), std::nullopt);
}

}  // namespace
}  // namespace zevo
