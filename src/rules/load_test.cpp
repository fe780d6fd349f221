/*
 * Runs the loading and refreshing of rules against real files, throwaway signing keys and local
 * HTTP servers. The fixture points the app at a temporary data directory, and its helpers derive
 * signed documents from the built-in one, so a case differs from a valid document only where it
 * means to. An App keeps its first load in a slot, so a test that wants another load makes another
 * App. The expected labels rely on the built-in copy being version 2.
 */
#include "rules/load.h"

#include <thread>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/command_table.h"
#include "app/log.h"
#include "core/build_settings.h"
#include "core/text.h"
#include "rules/builtin.h"
#include "rules/commands.h"
#include "testing/closed_port.h"
#include "testing/fake_http_server.h"
#include "testing/minisign_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::Reply;

// Holds the data directory, the environment changes and two key pairs; other_key signs documents
// that key must refuse.
struct RulesLoad : ::testing::Test {
  testing::TempDir data;
  testing::ScopedEnv env;
  testing::MinisignKey key;
  testing::MinisignKey other_key;

  void SetUp() override {
    if (!key.ok() || !other_key.ok()) GTEST_SKIP() << "minisign is not installed";
    // ZEVO_DEV_RULES is cleared because a value inherited from the shell would win over every
    // cache and stop the refreshes.
    env.set("ZEVO_DEV", "1").set("ZEVO_DATA_DIR", data.path().string()).set("ZEVO_DEV_RULES", std::nullopt);
  }

  // The built-in document with another version and, optionally, an app minimum.
  static std::string document(std::uint64_t version, std::optional<std::string> min = "0.1.0") {
    // Starting from the built-in text keeps the result acceptable to parse_rules, whichever
    // version is set.
    Json doc = Json::parse(builtin_rules_text());
    doc["version"] = version;
    if (min) {
      doc["app"]["min"] = *min;
    } else {
      // Drops the whole "app" object, so the document asks for no minimum at all.
      doc.erase("app");
    }
    return doc.dump(2);
  }

  void write_cache(const std::string& text, const std::string& signature) {
    testing::write_file(data / "rules.json", text);
    testing::write_file(data / "rules.json.sig", signature);
  }

  // Calls the command as registered. It reads the rules with the build's own key, so a test with a
  // cache signed by the fixture must first fill the slot through load_rules.
  Json rules_info(App& app) {
    register_rules_commands(app.commands);
    return *app.commands.find("rules_info")->body(app, Args(Json::object()), CallContext{"main"});
  }
};

TEST_F(RulesLoad, CacheCompetesWithTheBuiltInCopyByVersion) {
  struct Case {
    std::string what;
    std::function<void(RulesLoad&)> prepare;
    std::string label;
  };
  // The built-in version 2 is the mark: a valid cache wins from 2 upwards, and one that is older,
  // incomplete, wrongly signed or invalid leaves the built-in copy in force.
  const std::vector<Case> cases = {
      {"no cache", [](RulesLoad&) {}, "第 2 版（内置）"},
      {"same version", [](RulesLoad& t) { t.write_cache(document(2), t.key.sign(document(2))); }, "第 2 版（本地缓存）"},
      {"newer, legacy signature", [](RulesLoad& t) { t.write_cache(document(7), t.key.sign(document(7), true)); }, "第 7 版（本地缓存）"},
      {"older", [](RulesLoad& t) { t.write_cache(document(1), t.key.sign(document(1))); }, "第 2 版（内置）"},
      {"no signature file", [](RulesLoad& t) { testing::write_file(t.data / "rules.json", document(3)); }, "第 2 版（内置）"},
      {"another key", [](RulesLoad& t) { t.write_cache(document(3), t.other_key.sign(document(3))); }, "第 2 版（内置）"},
      {"bytes changed after signing", [](RulesLoad& t) { t.write_cache(document(3) + " ", t.key.sign(document(3))); }, "第 2 版（内置）"},
      {"signed but invalid", [](RulesLoad& t) {
         const std::string bad = R"({"format": 1, "version": 9})";
         // Signed correctly, so only the parser can refuse it.
         t.write_cache(bad, t.key.sign(bad));
       }, "第 2 版（内置）"},
  };
  for (const auto& c : cases) {
    // Each case starts without the cache of the one before.
    std::filesystem::remove(data / "rules.json");
    std::filesystem::remove(data / "rules.json.sig");
    c.prepare(*this);
    // A new App has an empty slot; reusing one would return the first case's rules.
    App app(1);
    const LoadedRules loaded = load_rules(app, key.public_key());
    EXPECT_EQ(rules_label(loaded.rules, loaded.source), c.label) << c.what;
    // A refused cache is passed over without an error in the log.
    EXPECT_TRUE(recent_errors(app).empty()) << c.what;
  }
}

TEST_F(RulesLoad, RulesInfoReportsPauseAgeAndLabel) {
  struct Case {
    std::optional<std::string> min;  // of a cached document; "builtin" keeps no cache
    bool too_old;
  };
  // The five answers place the app's own version at 0.3 or above but below 0.3.1. "1" has a single
  // part and is read as 1.0.0, and a document without a minimum is never too new for the app.
  const std::vector<Case> cases = {{"0.3.1", true}, {"0.3", false}, {"0.2.9", false}, {"1", true}, {std::nullopt, false}};
  for (const auto& c : cases) {
    write_cache(document(3, c.min), key.sign(document(3, c.min)));
    App app(1);
    // Fills the slot with the fixture's key; the command would otherwise load with the build's key
    // and refuse this cache.
    load_rules(app, key.public_key());
    const Json info = rules_info(app);
    EXPECT_EQ(info["too_old"], c.too_old) << c.min.value_or("none");
    EXPECT_EQ(info["label"], "第 3 版（本地缓存）");
    EXPECT_TRUE(info["paused"].is_null());
  }

  Json paused = Json::parse(document(4, "9.9"));
  paused["pause"] = {{"message", "维护中"}, {"tools", {"codex"}}};
  // The signature covers exact bytes, so the text written and the text signed come from the same
  // dump().
  write_cache(paused.dump(), key.sign(paused.dump()));
  {
    App app(1);
    load_rules(app, key.public_key());
    EXPECT_EQ(rules_info(app), (Json{{"paused", "维护中"}, {"too_old", true}, {"label", "第 4 版（本地缓存）"}}));
  }
  // The built-in copy is never too old, whatever it asks for.
  std::filesystem::remove(data / "rules.json");
  // Only the signature is left on disk, which is not enough for a cache. Here the command itself
  // makes the first load.
  App app(1);
  EXPECT_EQ(rules_info(app)["too_old"], false);
  EXPECT_EQ(rules_info(app)["label"], "第 2 版（内置）");
}

// A rules server whose document, signature and status can change between requests: the handlers
// read the fields when a request comes. They hold this, so the object must stay where it was
// built.
struct RulesHost {
  FakeHttpServer server;
  std::string body;
  std::string signature;
  int status = 200;

  RulesHost() {
    server.on("GET", "/desktop/rules/v2.json", [this](const FakeRequest&, Reply& r) { r.send(status, body); });
    server.on("GET", "/desktop/rules/v2.json.sig", [this](const FakeRequest&, Reply& r) { r.send(status, signature); });
  }
  std::string address() const { return server.url("/desktop/rules/v2.json"); }
};

TEST_F(RulesLoad, RefreshTakesTheFirstValidSignedDocument) {
  RulesHost first;
  RulesHost second;
  second.body = document(1);  // older than the built-in copy: still in force for this run
  // The blank lines around the signature must not stop it from verifying, and the cache must hold
  // it without them.
  second.signature = "\n" + key.sign(second.body) + "\n";

  struct Case {
    std::string what;
    std::function<void()> first_host;
    std::vector<std::string> log;
  };
  // The cases change one shared host in turn and set only what differs, so their order matters:
  // the second puts the status back to 200 for all that follow. In each of them the second host
  // must win, and log lists the refusals expected from the first.
  const std::vector<Case> cases = {
      {"first answers 404", [&] { first.status = 404; }, {}},
      {"first signed by another key", [&] {
         first.status = 200;
         first.body = document(5);
         first.signature = other_key.sign(first.body);
       }, {"规则：127.0.0.1：签名对不上"}},
      {"first too large", [&] {
         // The padding alone is one byte over 64 KiB. The signature fits the padded body, so size
         // is the only reason to pass it over, and a failed fetch logs nothing.
         first.body = document(5) + std::string(65537, ' ');
         first.signature = key.sign(first.body);
       }, {}},
      {"first signed but invalid", [&] {
         first.body = R"({"format": 2, "version": 5, "endpoints": {}, "tools": []})";
         first.signature = key.sign(first.body);
       }, {"规则：127.0.0.1：规则格式是第 2 版，这个程序只认第 1 版"}},
      {"first not text", [&] {
         // Two bytes that are not UTF-8, properly signed, so the text check after the signature is
         // what refuses them.
         first.body = "\xff\xfe";
         first.signature = key.sign(first.body);
       }, {"规则：127.0.0.1：规则文件不是文字"}},
  };
  for (const auto& c : cases) {
    c.first_host();
    // Without this, the document cached by the previous case could hide a failed write in this
    // one. The built-in copy would still win the first load, being newer.
    std::filesystem::remove(data / "rules.json");
    App app(1);
    EXPECT_EQ(load_rules(app, key.public_key()).source, RulesSource::BuiltIn);
    refresh_rules(app, {first.address(), second.address()}, key.public_key());

    // Answered from the slot the refresh replaced, not from disk, which is why version 1 shows
    // although the built-in copy is version 2.
    const LoadedRules now = load_rules(app, key.public_key());
    EXPECT_EQ(rules_label(now.rules, now.source), "第 1 版（服务器）") << c.what;
    std::vector<std::string> logged;
    // The search begins at index 6, so an earlier space in the stamp is not taken for its end.
    for (const auto& line : recent_errors(app)) logged.push_back(line.substr(line.find(' ', 6) + 1));  // drop the stamp
    EXPECT_EQ(logged, c.log) << c.what;
    // The document is cached byte for byte as served; any change would break its signature.
    EXPECT_EQ(testing::read_file(data / "rules.json"), second.body) << c.what;
    EXPECT_EQ(testing::read_file(data / "rules.json.sig"), std::string(trim(second.signature))) << c.what;
  }

  // Next start: the cached version 1 loses against the built-in version 2.
  App next(1);
  EXPECT_EQ(load_rules(next, key.public_key()).source, RulesSource::BuiltIn);
}

TEST_F(RulesLoad, RefreshKeepsTheRulesWhenNoHostServesThem) {
  RulesHost only;
  only.body = document(5);
  // The extra character spoils the signature's own form, so the message differs from the one for a
  // signature by another key.
  only.signature = key.sign(only.body) + "x";
  App app(1);
  load_rules(app, key.public_key());
  // An address where nothing listens. It fails in the fetch and leaves no note, hence the single
  // log line expected below.
  const testing::ClosedPort dead;
  refresh_rules(app, {only.address(), dead.url("/desktop/rules/v2.json")}, key.public_key());
  EXPECT_EQ(load_rules(app, key.public_key()).source, RulesSource::BuiltIn);
  // A refused document must not reach the cache.
  EXPECT_FALSE(std::filesystem::exists(data / "rules.json"));
  ASSERT_EQ(recent_errors(app).size(), 1u);
  EXPECT_TRUE(recent_errors(app)[0].ends_with("规则：127.0.0.1：签名不对"));
}

TEST_F(RulesLoad, DeveloperFileWinsAndStopsTheRefresh) {
  RulesHost host;
  host.body = document(5);
  host.signature = key.sign(host.body);
  Json local = Json::parse(document(8));
  // An address on this machine is accepted only in a developer file; the same document from cache
  // or server would be refused.
  local["endpoints"]["openai"] = "http://127.0.0.1:9000/v1";
  testing::write_file(data / "dev-rules.json", local.dump());

  env.set("ZEVO_DEV_RULES", (data / "dev-rules.json").string());
  {
    App app(1);
    // Runs before the first load on purpose: a refresh that was not stopped would put version 5 in
    // the slot, and the label below would show it.
    refresh_rules(app, {host.address()}, key.public_key());
    const LoadedRules loaded = load_rules(app, key.public_key());
    EXPECT_EQ(rules_label(loaded.rules, loaded.source), "第 8 版（开发用）");
  }
  // The variable now names a file that does not exist. Loading falls back to the built-in copy,
  // yet the refresh stays off.
  env.set("ZEVO_DEV_RULES", (data / "missing.json").string());
  {
    App app(1);
    refresh_rules(app, {host.address()}, key.public_key());
    EXPECT_EQ(load_rules(app, key.public_key()).source, RulesSource::BuiltIn);
  }
  // Covers both refreshes above: neither sent a single request.
  EXPECT_TRUE(host.server.requests().empty());

  // Outside developer mode the variable means nothing.
  env.set("ZEVO_DEV", std::nullopt).set("ZEVO_DEV_RULES", (data / "dev-rules.json").string());
  // Keeps a data directory derived from these variables inside the temporary one.
  env.set("XDG_DATA_HOME", data.path().string()).set("HOME", data.path().string());
  App app(1);
  EXPECT_NE(load_rules(app, key.public_key()).source, RulesSource::DevFile);
}

TEST_F(RulesLoad, ConcurrentFirstCallersShareOneLoad) {
  write_cache(document(3), key.sign(document(3)));
  App app(1);
  // One element for each thread, so the callers write their results without a lock.
  std::vector<std::shared_ptr<const LoadedRules>> seen(4);
  {
    // The threads join when this block ends, so seen is complete before it is read.
    std::vector<std::jthread> callers;
    for (auto& slot : seen) callers.emplace_back([&] { slot = rules_in_force(app, key.public_key()); });
  }
  // Compares pointers, not contents: two loads would give equal rules in different records.
  for (const auto& got : seen) EXPECT_EQ(got, seen[0]);
  EXPECT_EQ(seen[0]->source, RulesSource::Cached);
  // A copy handed out earlier stays as it was when a refresh replaces the rules.
  const LoadedRules before = load_rules(app, key.public_key());
  // Stands in for a refresh by setting the slot directly; the copy taken before must still say
  // version 3.
  app.state.rules_slot.set(std::make_shared<const LoadedRules>(LoadedRules{Rules{}, RulesSource::Downloaded}));
  EXPECT_EQ(before.rules.version, 3u);
}

TEST(RulesBuiltIn, AddressesAndKeyAreTheBuildSettings) {
  // The order counts, since a refresh stops at the first address that serves a valid document: the
  // mirror comes before the app host.
  EXPECT_EQ(rules_addresses(), (std::vector<std::string>{fmt::format("https://{}/desktop/rules/v2.json", kMirrorHost),
                                                          fmt::format("https://{}/desktop/rules/v2.json", kAppHost)}));
  EXPECT_EQ(kMinisignPublicKey.size(), 152u);
  EXPECT_EQ(load_verified_rules("{}", "", kMinisignPublicKey).error(), "签名不对");  // the key itself reads
}

}  // namespace
}  // namespace zevo
