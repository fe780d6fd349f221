#include "app/site_look.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "app/app.h"
#include "app/router.h"

namespace zevo {
namespace {

class SiteLookTest : public ::testing::Test {
 protected:
  SiteLookTest() : app(1) { register_site_look_commands(app.commands); }

  // Asks as the site script does; the answers land in `answers` in order.
  void ask(std::optional<Json> seen) {
    Json args = Json::object();
    if (seen) args["seen"] = *seen;
    dispatch(app, Invocation{"site_look", args, "site", [this](Result<Json> r) {
                               answers.push_back(r ? r->dump() : "error " + r.error());
                             }});
  }

  App app;
  std::vector<std::string> answers;
};

TEST_F(SiteLookTest, AnAskIsAnsweredAtOnceOrWhenTheLookChanges) {
  ask(std::nullopt);  // before the main page asked for any look
  EXPECT_TRUE(answers.empty());
  set_site_look(app, "dark", Json{{"pri", "#123"}});
  ASSERT_EQ(answers, std::vector<std::string>{R"({"theme":"dark","look":{"pri":"#123"},"seq":1})"});
  ask(Json(1));
  set_site_look(app, "dark", Json{{"pri", "#123"}});  // the same look again: nothing to tell
  EXPECT_EQ(answers.size(), 1u);
  set_site_look(app, "light", std::nullopt);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], R"({"theme":"light","look":null,"seq":2})");
  // A new document, or one that missed a change, gets the look at once.
  for (const Json& seen : {Json(nullptr), Json(1), Json("2"), Json(-2)}) ask(seen);
  EXPECT_EQ(answers.size(), 6u);
  EXPECT_EQ(answers.back(), answers[1]);
}

TEST_F(SiteLookTest, OnlyAFewAsksWaitAndTheOldestGoFirst) {
  set_site_look(app, "dark", std::nullopt);
  answers.clear();
  for (int i = 0; i < 6; ++i) ask(Json(1));
  EXPECT_EQ(answers, (std::vector<std::string>{"error replaced", "error replaced"}));
  set_site_look(app, "light", std::nullopt);
  EXPECT_EQ(answers.size(), 6u);
  set_site_look(app, "dark", std::nullopt);
  EXPECT_EQ(answers.size(), 6u) << "each ask is answered once";
}

}  // namespace
}  // namespace zevo
