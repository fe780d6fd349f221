/*
 * Tests the round trip between bridge_call and the page: a call is queued until the page asks with
 * bridge_next, stays pending until a bridge_reply names its id, and comes back as a value or an
 * error word. Some tests let FakeBridgePage play the page; others send its asks and replies by
 * hand to fix the order of events. bridge_call blocks, so a test that must act meanwhile runs it
 * through std::async. Asks and replies count only from the bridge view with the nonce, and a reply
 * with id 0 is the page's ready signal.
 */
#include "net/bridge.h"

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/router.h"
#include "net/account_commands.h"
#include "testing/fake_bridge_page.h"
#include "testing/recording_host.h"
#include "testing/wait_until.h"

namespace zevo {
namespace {

using namespace std::chrono_literals;
using testing::FakeBridgePage;
using testing::RecordingHost;

// For calls that no page will ever make ready: they sit out the whole wait before they give
// offline, so it has to be short.
constexpr ReadyWait kShortWait{200ms, 10ms};

// Sends a bridge_reply as the given view and blocks until the command has answered. That makes
// capturing the local promise by reference sound, and lets a test check the reply's effect on the
// state right after the call.
Result<Json> reply_cmd(App& app, std::string view, Json args) {
  std::promise<Result<Json>> done;
  dispatch(app, Invocation{"bridge_reply", std::move(args), std::move(view),
                           [&](Result<Json> r) { done.set_value(std::move(r)); }});
  return done.get_future().get();
}

// Calls still waiting for an answer. The tests expect 0 after every outcome, time-outs included,
// so that no entry is left behind.
std::size_t pending(App& app) { return app.state.bridge_pending.get().size(); }

// Calls not yet handed to the page.
std::size_t queued(App& app) {
  // The box can be null, which counts as an empty queue.
  return app.state.bridge_outbox.with([](auto& box) { return box ? box->calls.size() : 0u; });
}

// The table fixes the decoding rules: a present ok wins even when it is null or false and even
// beside an error, a string error passes through unchanged (the empty one too), and anything else,
// such as a numeric error, an object with neither member or a payload that is no object, becomes
// unknown.
TEST(BridgeCall, RepliesDecodeToValuesOrErrorWords) {
  struct Case {
    Json payload;
    Result<Json> expected;
  };
  const std::vector<Case> cases = {
      {{{"ok", nullptr}}, Json(nullptr)},
      {{{"ok", false}}, Json(false)},
      {{{"ok", {{"quota", 5}}}, {"error", "ignored"}}, Json{{"quota", 5}}},
      {{{"error", ""}}, fail("")},
      {{{"error", "logged_out"}}, fail("logged_out")},
      {{{"error", "not_loaded"}}, fail("not_loaded")},
      {{{"error", "unknown_op"}}, fail("unknown_op")},
      {{{"error", "say:该密钥已不存在"}}, fail("say:该密钥已不存在")},
      {{{"error", 5}}, fail("unknown")},
      {{{"result", 1}}, fail("unknown")},
      {Json(7), fail("unknown")},
      {Json::array({"ok"}), fail("unknown")},
  };
  for (const auto& c : cases) {
    // A new app for each case, so a leftover entry from one payload can't influence the next.
    App app(2);
    RecordingHost host;
    FakeBridgePage page(app, host, [&](const std::string&, const Json&) { return c.payload; });
    auto got = bridge_call(app, "balance", Json::object(), 5s);
    EXPECT_EQ(got, c.expected) << c.payload.dump();
    EXPECT_EQ(pending(app), 0u);
  }
}

TEST(BridgeCall, TheCallReachesThePageWithItsIdOperationAndArguments) {
  App app(2);
  RecordingHost host;
  FakeBridgePage page(app, host, [](const std::string& op, const Json& args) {
    return Json{{"ok", {{"op", op}, {"args", args}}}};
  });
  // Quotes, a backslash, a line separator and a closing script tag would each break the text if it
  // were pasted unescaped into JavaScript or HTML; operation and arguments must come back exactly
  // as sent.
  const std::string op = "we\"ird\\op\u2028</script>";
  const Json args = {{"name", "Codex 助手\u2029"}, {"n", 1}};
  auto got = bridge_call(app, op, args, 5s);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["op"], op);
  EXPECT_EQ((*got)["args"], args);
  ASSERT_EQ(page.calls().size(), 1u);
  // Ids start at 1, since 0 marks the ready signal.
  EXPECT_EQ(page.calls()[0].id, 1u);
}

TEST(BridgeCall, ConcurrentCallsGetDistinctIdsAndTheirOwnAnswers) {
  App app(8);
  RecordingHost host;
  FakeBridgePage page(app, host, [](const std::string&, const Json& args) {
    // Delays of 0, 5 and 10 ms by n % 3 (n = 4 waits 5 ms, n = 5 waits 10) let answers overtake
    // each other, so matching them by order of arrival instead of by id would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(args["n"].get<int>() % 3 * 5));
    return Json{{"ok", args["n"]}};
  });
  std::vector<std::future<Result<Json>>> calls;
  for (int n = 0; n < 12; ++n) {
    // n is captured by value because the loop changes it while the started calls still run.
    calls.push_back(std::async(std::launch::async, [&, n] { return bridge_call(app, "balance", Json{{"n", n}}, 5s); }));
  }
  for (int n = 0; n < 12; ++n) EXPECT_EQ(calls[n].get(), Json(n));
  std::set<std::uint64_t> ids;
  for (const auto& c : page.calls()) ids.insert(c.id);
  // Twelve different ids, the smallest being 1: no id was shared between threads.
  EXPECT_EQ(ids.size(), 12u);
  EXPECT_EQ(*ids.begin(), 1u);
  EXPECT_EQ(pending(app), 0u);
}

TEST(BridgeCall, NoAnswerTimesOutAndALateAnswerIsDropped) {
  App app(2);
  RecordingHost host;
  std::promise<void> release;
  // A shared future can be copied into the handler, which holds its answer back until the call has
  // already given up.
  auto released = release.get_future().share();
  FakeBridgePage page(app, host, [released](const std::string&, const Json&) -> std::optional<Json> {
    released.wait();
    return Json{{"ok", 1}};
  });
  EXPECT_EQ(bridge_call(app, "overview", Json::object(), 50ms), fail("timeout"));
  // The time-out itself removes the entry; it does not wait for the late answer to clean up.
  EXPECT_EQ(pending(app), 0u);
  release.set_value();  // the late reply finds no entry
}

TEST(BridgeCall, MissingView) {
  App app(2);
  RecordingHost host;
  app.set_host(&host);
  // Set by hand to get past the wait for the page, so that the absent view is what the call
  // reports. Without it the result would be offline, as in the next test.
  app.state.bridge_ready = true;
  EXPECT_EQ(bridge_call(app, "balance", Json::object(), 5s), fail("bridge_missing"));
  EXPECT_EQ(pending(app), 0u);
}

TEST(BridgeCall, PageThatNeverLoadsGivesOfflineAndIsSentBack) {
  App app(2);
  RecordingHost host;
  app.set_host(&host);
  // Readiness is checked before the view: with neither in place the answer is offline, not
  // bridge_missing.
  EXPECT_EQ(bridge_call(app, "balance", Json::object(), 5s, kShortWait), fail("offline"));
  EXPECT_TRUE(host.view_ops().empty());  // no bridge view: nothing to navigate

  host.add_view("bridge");
  EXPECT_EQ(bridge_call(app, "balance", Json::object(), 5s, kShortWait), fail("offline"));
  // With a view present, the failed wait also sends it back to the service's page, exactly once,
  // which gives a later call a chance to find it loaded.
  EXPECT_EQ(host.view_ops(), std::vector<std::string>{"navigate bridge https://" ZEVO_SERVICE_DOMAIN "/api/status"});
  EXPECT_EQ(app.state.bridge_seq.load(), 0u);  // no id was taken
  EXPECT_FALSE(app.state.bridge_ready.load());
}

TEST(BridgeCall, CallWaitsForTheReadySignal) {
  App app(2);
  RecordingHost host;
  app.set_host(&host);
  app.state.bridge_ready = false;
  // Declared before the call so that it is destroyed after it: the future from std::async blocks
  // in its destructor until the call is done, and the page must still exist then.
  std::optional<FakeBridgePage> page;
  auto call = std::async(std::launch::async, [&] {
    // The limit is far above what loading takes, so only a missed signal could turn the result
    // into offline.
    return bridge_call(app, "balance", Json::object(), 5s, ReadyWait{std::chrono::milliseconds(20000), 10ms});
  });
  page.emplace(app, host, [](const std::string&, const Json&) { return Json{{"ok", 3}}; });  // loads and signals
  EXPECT_EQ(call.get(), Json(3));
}

TEST(BridgeCall, ShutdownEndsTheWaitForTheBridgePage) {
  App app(2);
  RecordingHost host;
  app.set_host(&host);
  auto call = std::async(std::launch::async, [&] {
    return bridge_call(app, "balance", Json::object(), 5s, ReadyWait{std::chrono::milliseconds(60000), 10ms});
  });
  // Gives the call time to enter its wait, so that shutdown has something to interrupt.
  std::this_thread::sleep_for(50ms);
  app.shutdown();  // the pool's join must not wait out the page's minute
  // 20 s is generous for a slow machine yet well below the call's 60 s wait, so an ending by its
  // own time limit would fail here.
  ASSERT_EQ(call.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(call.get(), fail("offline"));
}

// The page's side of bridge_next, played by hand: asks and what they got.
struct Asks {
  explicit Asks(App& app) : app(app) {}

  App& app;
  // Keeps each promise alive even if its callback is dropped. Otherwise an unanswered ask's future
  // would become ready with a broken promise, and the checks that an ask still waits would fail.
  std::vector<std::shared_ptr<std::promise<Result<Json>>>> sent;

  // Unlike reply_cmd this returns at once, since an ask may stay unanswered until a call arrives.
  // The callback therefore shares ownership of the promise instead of referring to a local one.
  std::future<Result<Json>> ask(std::string view, Json args) {
    auto answer = std::make_shared<std::promise<Result<Json>>>();
    sent.push_back(answer);
    dispatch(app, Invocation{"bridge_next", std::move(args), std::move(view),
                             [answer](Result<Json> r) { answer->set_value(std::move(r)); }});
    return answer->get_future();
  }
};

TEST(BridgeNext, OnlyTheBridgeViewWithTheNonceMayAsk) {
  App app(2);
  register_account_commands(app.commands);
  Asks asks{app};
  const Json mine = {{"nonce", bridge_nonce()}};
  // The right nonce does not help a view other than the bridge.
  EXPECT_EQ(asks.ask("site", mine).get(), fail("refused"));
  EXPECT_EQ(asks.ask("main", mine).get(), fail("refused"));
  // No nonce, a wrong one of the right length, and an empty one; the second shows that the content
  // is compared and not just the length.
  for (const Json& args : {Json::object(), Json{{"nonce", bridge_nonce().substr(1) + "x"}}, Json{{"nonce", ""}}})
    EXPECT_EQ(asks.ask("bridge", args).get(), fail("refused")) << args.dump();
}

// An app with a bridge view and no page: the test plays the page's asks.
struct BridgeNextTest : ::testing::Test {
  // Leaves the ready flag alone: each test sets it directly or sends the ready signal, depending
  // on whether the signal's side effects matter to it.
  BridgeNextTest() {
    register_account_commands(app.commands);
    app.set_host(&host);
    host.add_view("bridge");
  }
  // Answers a handed call as the page would.
  void answer(const Json& call, Json value) {
    // Returns only once the reply has been processed, so a test can go on to its next step without
    // waiting.
    reply_cmd(app, "bridge", {{"id", call["id"]}, {"payload", {{"ok", std::move(value)}}}, {"nonce", bridge_nonce()}});
  }

  // Must stay ahead of asks, which binds a reference to it; members are initialised in the order
  // they are declared.
  App app{4};
  RecordingHost host;
  Asks asks{app};
  const Json mine = {{"nonce", bridge_nonce()}};
};

TEST_F(BridgeNextTest, CallsWaitForTheAskAndAnAskWaitsForCalls) {
  app.state.bridge_ready = true;

  // Two calls made before any ask go out together with the first ask.
  auto first = std::async(std::launch::async, [&] { return bridge_call(app, "balance", Json{{"n", 1}}, 5s); });
  auto second = std::async(std::launch::async, [&] { return bridge_call(app, "overview", Json::object(), 5s); });
  // Both calls must be in the queue before the ask, or it could go out with just the first of
  // them.
  ASSERT_TRUE(testing::wait_until([&] { return queued(app) == 2; }));
  Result<Json> handed = asks.ask("bridge", mine).get();
  ASSERT_TRUE(handed) << handed.error();
  ASSERT_EQ(handed->size(), 2u);
  // A set, because the two threads may queue their calls in either order. Each call is answered
  // with its own operation name, so a mix-up between the two futures would show below.
  std::set<std::string> ops;
  for (const Json& c : *handed) {
    ops.insert(c["op"].get<std::string>());
    answer(c, c["op"]);
  }
  EXPECT_EQ(ops, (std::set<std::string>{"balance", "overview"}));
  EXPECT_EQ(first.get(), Json("balance"));
  EXPECT_EQ(second.get(), Json("overview"));

  // An ask that waits is answered by the next call; a newer ask replaces it.
  auto old_ask = asks.ask("bridge", mine);
  auto new_ask = asks.ask("bridge", mine);
  EXPECT_EQ(old_ask.get(), fail("replaced"));
  // Started after both asks, so it is the call that releases the waiting ask, the reverse of the
  // first half.
  auto third = std::async(std::launch::async, [&] { return bridge_call(app, "groups", Json{{"a", 1}}, 5s); });
  handed = new_ask.get();
  ASSERT_TRUE(handed) << handed.error();
  ASSERT_EQ(handed->size(), 1u);
  EXPECT_EQ((*handed)[0]["op"], "groups");
  EXPECT_EQ((*handed)[0]["args"], (Json{{"a", 1}}));
  answer((*handed)[0], 3);
  EXPECT_EQ(third.get(), Json(3));
}

TEST_F(BridgeNextTest, TheReadySignalOfANewDocumentLetsGoOfTheLastOnesAsk) {
  auto old_ask = asks.ask("bridge", mine);
  reply_cmd(app, "bridge", {{"id", 0}, {"payload", {{"ready", true}}}, {"nonce", bridge_nonce()}});
  // No waiting time is needed: the held ask is let go before the ready signal's own command
  // answers.
  ASSERT_EQ(old_ask.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(old_ask.get(), fail("replaced"));
  // A call made before the new document asks waits for its ask.
  auto call = std::async(std::launch::async, [&] { return bridge_call(app, "balance", Json::object(), 5s); });
  // The ready signal lets the call through to the queue, but with the old ask gone nothing takes
  // it from there yet.
  ASSERT_TRUE(testing::wait_until([&] { return queued(app) == 1; }));
  Result<Json> handed = asks.ask("bridge", mine).get();
  ASSERT_TRUE(handed && handed->size() == 1u);
  answer((*handed)[0], 7);
  EXPECT_EQ(call.get(), Json(7));
}

TEST_F(BridgeNextTest, ACallThatTimedOutIsNotHandedLater) {
  app.state.bridge_ready = true;
  // The page is ready but never asks, so the call expires while still queued and has to be taken
  // out of the queue as well as out of the pending calls.
  EXPECT_EQ(bridge_call(app, "balance", Json::object(), 20ms), fail("timeout"));
  EXPECT_EQ(queued(app), 0u);
  auto ask = asks.ask("bridge", mine);
  EXPECT_EQ(ask.wait_for(0s), std::future_status::timeout);  // nothing to hand: it waits
}

TEST_F(BridgeNextTest, APageGoingAwayAnswersItsCallsOfflineAndTheNextDocumentGetsTheRest) {
  reply_cmd(app, "bridge", {{"id", 0}, {"payload", {{"ready", true}}}, {"nonce", bridge_nonce()}});
  // The 30 s limit is far above the 5 s allowed for the offline answer below, so the two endings
  // can't be confused.
  auto handed_call = std::async(std::launch::async, [&] { return bridge_call(app, "logout", Json::object(), 30s); });
  // No wait for the queue is needed here: whether the ask or the call comes first, the ask is
  // answered with that one call.
  Result<Json> handed = asks.ask("bridge", mine).get();
  ASSERT_TRUE(handed && handed->size() == 1u);
  // A second ask that is held, so that the page's leaving has both a handed call and a waiting ask
  // to settle.
  auto old_ask = asks.ask("bridge", mine);

  // Settles everything tied to the old document: the handed call, the held ask and the ready flag,
  // each checked below.
  bridge_page_leaving(app);
  // At once, not after the call's 30 s: the old document's answer never comes.
  ASSERT_EQ(handed_call.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(handed_call.get(), fail("offline"));
  EXPECT_EQ(old_ask.get(), fail("replaced"));
  EXPECT_FALSE(app.state.bridge_ready.load());

  // The old document, still there while the next one loads, asks again: the
  // next call is not handed to it, and its late answer to the first is dropped.
  auto late_ask = asks.ask("bridge", mine);
  answer((*handed)[0], "late");
  // The ready flag is down, so this call has to wait for the next signal although an ask is
  // already being held.
  auto next_call = std::async(std::launch::async, [&] { return bridge_call(app, "balance", Json::object(), 30s); });
  reply_cmd(app, "bridge", {{"id", 0}, {"payload", {{"ready", true}}}, {"nonce", bridge_nonce()}});
  // The signal drops the old document's ask instead of giving it the call, which goes to the first
  // ask made after the signal.
  EXPECT_EQ(late_ask.get(), fail("replaced"));
  handed = asks.ask("bridge", mine).get();
  ASSERT_TRUE(handed && handed->size() == 1u);
  EXPECT_EQ((*handed)[0]["op"], "balance");
  answer((*handed)[0], 9);
  EXPECT_EQ(next_call.get(), Json(9));
}

// A call queued before the page went away waits in the queue for the next
// document, whose first ask gets it.
TEST_F(BridgeNextTest, ACallNotYetHandedWaitsForTheNextDocument) {
  reply_cmd(app, "bridge", {{"id", 0}, {"payload", {{"ready", true}}}, {"nonce", bridge_nonce()}});
  auto call = std::async(std::launch::async, [&] { return bridge_call(app, "balance", Json::object(), 30s); });
  // The call must be queued and not handed when the page leaves; a handed one would be answered
  // offline instead.
  ASSERT_TRUE(testing::wait_until([&] { return queued(app) == 1; }));
  bridge_page_leaving(app);
  auto old_ask = asks.ask("bridge", mine);  // the old document's, after the new load began
  // A call is queued and an ask is there, yet nothing is handed: after a page has left, that takes
  // a new ready signal first.
  EXPECT_EQ(old_ask.wait_for(0s), std::future_status::timeout);
  reply_cmd(app, "bridge", {{"id", 0}, {"payload", {{"ready", true}}}, {"nonce", bridge_nonce()}});
  Result<Json> handed = asks.ask("bridge", mine).get();
  ASSERT_TRUE(handed && handed->size() == 1u);
  answer((*handed)[0], 4);
  EXPECT_EQ(call.get(), Json(4));
  EXPECT_EQ(old_ask.get(), fail("replaced"));
}

TEST(BridgeReply, OnlyTheBridgeViewWithTheNonceCounts) {
  App app(2);
  register_account_commands(app.commands);
  const Json ready = {{"id", 0}, {"payload", {{"ready", true}}}, {"nonce", bridge_nonce()}};
  // A reply that does not count gets the same null answer as one that does, so only the ready flag
  // can show the difference.
  EXPECT_EQ(reply_cmd(app, "site", ready), Json(nullptr));
  EXPECT_EQ(reply_cmd(app, "main", ready), Json(nullptr));
  EXPECT_FALSE(app.state.bridge_ready);
  // Null, wrong but of the right length, and empty; the absent nonce follows separately because it
  // needs the member erased.
  for (Json nonce : {Json(nullptr), Json(bridge_nonce().substr(1) + "x"), Json("")}) {
    Json forged = ready;
    forged["nonce"] = nonce;
    EXPECT_EQ(reply_cmd(app, "bridge", forged), Json(nullptr));
  }
  Json no_nonce = ready;
  no_nonce.erase("nonce");
  EXPECT_EQ(reply_cmd(app, "bridge", no_nonce), Json(nullptr));
  EXPECT_FALSE(app.state.bridge_ready);

  Json any_payload = ready;
  any_payload["payload"] = 42;  // the ready signal's payload is not looked at
  EXPECT_EQ(reply_cmd(app, "bridge", any_payload), Json(nullptr));
  EXPECT_TRUE(app.state.bridge_ready);

  // An id never given out changes nothing.
  EXPECT_EQ(reply_cmd(app, "bridge", {{"id", 99}, {"payload", {{"ok", 1}}}, {"nonce", bridge_nonce()}}), Json(nullptr));
  EXPECT_EQ(pending(app), 0u);
}

TEST(BridgeReply, ForgedReplyDoesNotAnswerAPendingCall) {
  App app(2);
  RecordingHost host;
  // Atomic because the page's handler runs on another thread than the test, which is blocked in
  // bridge_call meanwhile.
  std::atomic<bool> forged{false};
  FakeBridgePage page(app, host, [&](const std::string&, const Json&) -> std::optional<Json> {
    // The site view, or a script without the nonce, tries to answer first.
    reply_cmd(app, "site", {{"id", 1}, {"payload", {{"ok", "forged"}}}, {"nonce", bridge_nonce()}});
    // Id 1 is the pending call's real id, the first one a new app gives out, so only the missing
    // nonce can keep this reply from counting.
    reply_cmd(app, "bridge", {{"id", 1}, {"payload", {{"ok", "forged"}}}});
    forged = true;
    return Json{{"ok", "real"}};
  });
  EXPECT_EQ(bridge_call(app, "key_reveal", Json{{"id", 1}}, 5s), Json("real"));
  EXPECT_TRUE(forged);
}

// A reply whose payload cannot be read (nested too deeply) still names its
// call in its head: the call answers at once instead of at its time-out.
TEST(BridgeReply, AnUnreadableReplyAnswersItsCallAtOnce) {
  App app(2);
  RecordingHost host;
  // 600 arrays inside each other: well-formed JSON, but deeper than the reader of whole replies
  // accepts.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  // Doubled braces are fmt's escape for single ones. For id 1 the text begins with cmd, then args
  // with id 1, the nonce and last the payload, the order in which the head can still be read.
  auto frame = [&](std::uint64_t id, const std::string& nonce) {
    return fmt::format(R"({{"cmd":"bridge_reply","args":{{"id":{},"nonce":"{}","payload":{{"ok":{}}}}}}})", id, nonce,
                       deep);
  };
  FakeBridgePage page(app, host, [&](const std::string&, const Json&) -> std::optional<Json> {
    // Heads that do not count: the wrong view, the wrong nonce, no head at all.
    bridge_unreadable_reply(app, "site", frame(1, bridge_nonce()));
    bridge_unreadable_reply(app, "bridge", frame(1, "x" + bridge_nonce().substr(1)));
    // Here the payload comes first, so reading stops before any id or nonce; the next text has
    // both but names another command.
    bridge_unreadable_reply(app, "bridge", R"({"cmd":"bridge_reply","args":{"payload":)" + deep);
    bridge_unreadable_reply(app, "bridge", R"({"cmd":"bridge_next","args":{"id":1,"nonce":")" + bridge_nonce() + "\"}");
    // None of the four attempts above used up the call.
    EXPECT_EQ(pending(app), 1u);
    bridge_unreadable_reply(app, "bridge", frame(1, bridge_nonce()));
    // Gives no payload, so the unreadable reply just above is what answers the call.
    return std::nullopt;
  });
  // The word is unknown and not timeout, and the 10 min limit would stall the test if the answer
  // came only at the end of it.
  EXPECT_EQ(bridge_call(app, "pricing", Json::object(), 10min), fail("unknown"));
}

TEST(BridgePageScript, BindsOriginHandlerAndNonce) {
  // Takes the JSON argument out of the script's closing call: the text after the last line that
  // opens with a parenthesis, up to the final closing parenthesis and semicolon.
  auto config_of = [](const std::string& script) {
    auto tail = script.substr(script.rfind("\n(") + 2);
    return Json::parse(tail.substr(0, tail.rfind(");")));
  };
  std::string script = bridge_page_script("http://127.0.0.1:9\u2028");
  EXPECT_NE(script.find("__zevoBridge"), std::string::npos);
  // The raw UTF-8 bytes of U+2028 must not appear in the script, while the parsed origin below
  // still contains the character: it was escaped, not dropped.
  EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
  Json config = config_of(script);
  EXPECT_EQ(config["origin"], "http://127.0.0.1:9\u2028");
  EXPECT_EQ(config["handler"], "zevoBridge");
  EXPECT_EQ(config["nonce"], bridge_nonce());
  EXPECT_EQ(bridge_nonce().size(), 48u);
  // Without an argument the origin is the service's own https address.
  EXPECT_EQ(config_of(bridge_page_script())["origin"], "https://" ZEVO_SERVICE_DOMAIN);
}

}  // namespace
}  // namespace zevo
