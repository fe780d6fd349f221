/*
 * Runs the start and exit rewrites against a real config.toml and marker file in temporary
 * folders. The fixture points the app at those folders through environment variables, and the
 * tests compare the whole config text, the marker and the logged errors. One test takes start
 * through a table of configs, one gives it a config that does not parse, and the last follows an
 * exit and the start after it.
 */
#include "relay/codex_parking.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/log.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

constexpr const char* kLocal = "http://127.0.0.1:23456/0123456789abcdef0123456789abcdef/v1";
constexpr const char* kOld = "http://127.0.0.1:20001/ffffffffffffffff/v1";
constexpr const char* kServer = "https://zevoapi.com/v1";

// Members are destroyed in reverse order, so app goes first, then the environment settings, and
// the folders last.
struct Parking : ::testing::Test {
  testing::TempDir data, codex;
  testing::ScopedEnv env;
  App app{1};
  Parking() {
    env.set("ZEVO_DEV", "1").set("ZEVO_DATA_DIR", data.path().string()).set("ZEVO_CODEX_HOME", codex.path().string());
    env.set("ZEVO_DEV_RULES", std::nullopt);
  }
  void config(const std::string& text) { std::ofstream(codex.path() / "config.toml", std::ios::binary) << text; }
  std::string config() {
    std::ifstream in(codex.path() / "config.toml", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void mark() { std::ofstream(data.path() / "relay-parked") << "1"; }
  bool marked() { return std::filesystem::exists(data.path() / "relay-parked"); }
  // The "# mine" and "# keep" comments let a whole-text comparison show that a rewrite touches
  // nothing but the address.
  static std::string zevo(const std::string& model, const std::string& base) {
    return "# mine\nmodel = \"" + model + "\"\nmodel_provider = \"zevo\"\n\n[model_providers.zevo]\nname = \"Zevo\"\nbase_url = \"" +
           base + "\" # keep\n";
  }
};

TEST_F(Parking, StartPointsCodexBackAtTheRelay) {
  struct Case {
    std::string name, before;
    bool marker;
    std::string replaced;  // the address that becomes the relay's; empty: file unchanged
  };
  const std::vector<Case> cases = {
      {"older relay address, no marker", zevo("gpt-5", kOld), false, kOld},
      {"parked Claude model", zevo("claude-sonnet-4-6", kServer), true, kServer},
      {"Claude model, not parked", zevo("claude-sonnet-4-6", kServer), false, ""},
      {"parked model of another kind", zevo("gpt-5", kServer), true, ""},
      {"already the relay", zevo("gpt-5", kLocal), true, ""},
      {"another provider", "model_provider = \"openai\"\nmodel = \"claude-x\"\n", true, ""},
      {"inline table", std::string("model_provider = \"zevo\"\nmodel_providers = { zevo = { base_url = \"") + kOld + "\" } }\n",
       false, kOld},
  };
  // The cases share one app and one folder; each overwrites the config and must end without a
  // marker, so the next starts clean.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config(c.before);
    if (c.marker) mark();
    restore_codex_relay_address(app, kLocal, kServer);
    std::string after = config();
    std::string expected = c.before;
    if (!c.replaced.empty()) expected.replace(expected.find(c.replaced), c.replaced.size(), kLocal);
    EXPECT_EQ(after, expected);
    EXPECT_FALSE(marked());
  }
  // Leaving a config alone is no failure, so the unchanged cases must not log either.
  EXPECT_TRUE(recent_errors(app).empty());
}

TEST_F(Parking, UnreadableConfigIsLoggedAndKeepsTheMarker) {
  config("model_provider = \n[[[");
  mark();
  restore_codex_relay_address(app, kLocal, kServer);
  // Reading fails before the marker is removed, so a later start can still use it.
  EXPECT_TRUE(marked());
  auto errors = recent_errors(app);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("本机转换·改回本机："), std::string::npos);
}

TEST_F(Parking, ExitParksOnlyARelayAddressWhileTheRelayRan) {
  config(zevo("claude-sonnet-4-6", kLocal));
  // With the flag off, parking returns before it even reads the config.
  relay_running.store(false);
  park_codex_relay_on_exit(app);
  EXPECT_EQ(config(), zevo("claude-sonnet-4-6", kLocal));
  EXPECT_FALSE(marked());

  relay_running.store(true);
  park_codex_relay_on_exit(app);
  EXPECT_EQ(config(), zevo("claude-sonnet-4-6", kServer));
  EXPECT_TRUE(marked());

  // Removed by hand so that the check below shows whether the second call writes a marker of its
  // own.
  std::filesystem::remove(data.path() / "relay-parked");
  park_codex_relay_on_exit(app);  // already the service's address
  EXPECT_FALSE(marked());

  // The next start undoes it.
  mark();
  // The marker is needed here: kServer is no relay address, so without it the config would stay as
  // it is.
  restore_codex_relay_address(app, kLocal, kServer);
  EXPECT_EQ(config(), zevo("claude-sonnet-4-6", kLocal));
  EXPECT_FALSE(marked());
}

}  // namespace
}  // namespace zevo
