/*
 * Checks the text that passes between the shell and its pages, with no web view running. Answers
 * and events are compared as whole strings. Posted invokes go in as raw JSON and are checked field
 * by field or as refused. The document-start script is only searched for the pieces that the flag
 * and the channel name fill in.
 */
#include "shell/page_script.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zevo {
namespace {

TEST(PageScript, AnswersAndEventScriptsCarryJsonValues) {
  EXPECT_EQ(answer_text(Json{{"a", 1}}), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(answer_text(fail("未知 mode")), R"({"ok":false,"value":"\u672a\u77e5 mode"})");
  EXPECT_EQ(event_script("win-focus", Json{{"focused", true}}),
            R"(window.__zevoHostDeliver && window.__zevoHostDeliver("win-focus", {"focused":true});)");
}

TEST(PageScript, PostedInvokes) {
  auto ok = parse_posted_invoke(R"({"name":"window_mode","args":{"mode":"main","animate":false}})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->name, "window_mode");
  EXPECT_EQ(ok->args["mode"], "main");
  auto bridge = parse_posted_invoke(R"({"cmd":"bridge_reply","args":{"id":0}})");
  ASSERT_TRUE(bridge);
  EXPECT_EQ(bridge->name, "bridge_reply");
  auto no_args = parse_posted_invoke(R"({"name":"boot"})");
  ASSERT_TRUE(no_args);
  EXPECT_EQ(no_args->args, Json::object());
  const std::string deep_payload =
      R"({"cmd":"bridge_reply","args":{"id":1,"payload":)" + std::string(100000, '[') + std::string(100000, ']') + "}}";
  // 1e999 is well-formed JSON but overflows a double, so it is refused like broken text.
  for (std::string_view bad : {"", "[]", "{\"id\":1}", "{\"name\":5}", "{not json", "{\"name\":\"boot\",\"id\":1e999}"})
    EXPECT_FALSE(parse_posted_invoke(bad)) << bad;
  EXPECT_FALSE(parse_posted_invoke(deep_payload));
  // Asking for surrogate replacement does not lift the limit on nesting.
  EXPECT_FALSE(parse_posted_invoke(deep_payload, LoneSurrogates::kReplace));
  // A lone surrogate in a bridge reply: refused by default, U+FFFD when asked.
  const std::string lone = R"({"cmd":"bridge_reply","args":{"id":2,"payload":{"ok":"a\udc00"}}})";
  EXPECT_FALSE(parse_posted_invoke(lone));
  auto replaced = parse_posted_invoke(lone, LoneSurrogates::kReplace);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->args["payload"]["ok"], "a\xEF\xBF\xBD");
}

TEST(PageScript, OnlyTheMainPageGetsThePageObject) {
  // The closing quote keeps the search from matching __zevoHostDeliver. The name is in the text
  // for either flag; the if literal tells the two scripts apart.
  EXPECT_NE(ipc_script(true).find("__zevoHost'"), std::string::npos);
  EXPECT_NE(ipc_script(true).find("if (true)"), std::string::npos);
  EXPECT_NE(ipc_script(false).find("if (false)"), std::string::npos);
  EXPECT_NE(ipc_script(false).find("handlers.zevoIpc"), std::string::npos);
}

}  // namespace
}  // namespace zevo
