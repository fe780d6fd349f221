/*
 * Checks that the error log keeps its newest lines in order, and that the stderr echo depends on
 * the exact value of ZEVO_DEV.
 */
#include "app/log.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "testing/scoped_env.h"

namespace zevo {
namespace {

TEST(RecentErrors, KeepsTheNewestFiveStamped) {
  App app(1);
  // Six lines go in, so "a" falls out and "b" to "f" stay, oldest first.
  for (const char* text : {"a", "b", "c", "d", "e", "f"}) log_error(app, text);
  auto lines = recent_errors(app);
  ASSERT_EQ(lines.size(), 5u);
  const char* expected[] = {"b", "c", "d", "e", "f"};
  for (std::size_t i = 0; i < 5; ++i) {
    // "%m-%d %H:%M text"
    ASSERT_EQ(lines[i].size(), 13u) << lines[i];
    EXPECT_EQ(lines[i][2], '-');
    EXPECT_EQ(lines[i][5], ' ');
    EXPECT_EQ(lines[i][8], ':');
    EXPECT_EQ(lines[i][11], ' ');
    // The stamp takes 11 characters and a blank follows, so the one-letter text sits at index 12
    // and the line is 13 long.
    EXPECT_EQ(lines[i].substr(12), expected[i]);
  }
}

TEST(RecentErrors, ThePrintedLineOnlyInDeveloperMode) {
  for (const auto& [dev, printed] : std::vector<std::pair<std::optional<std::string>, bool>>{
           {"1", true}, {std::nullopt, false}, {"1 ", false}}) {
    testing::ScopedEnv env;
    env.set("ZEVO_DEV", dev);
    App app(1);
    ::testing::internal::CaptureStderr();
    log_error(app, "规则：坏了");
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string line = recent_errors(app).at(0);
    EXPECT_EQ(err, printed ? "[zevo] 报错：" + line + "\n" : "") << dev.value_or("<unset>");
  }
}

}  // namespace
}  // namespace zevo
