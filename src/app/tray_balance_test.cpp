#include "app/tray_balance.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "testing/recording_host.h"

namespace zevo {
namespace {

TEST(TrayBalance, QuotaBecomesDollarsWithTwoDecimals) {
  struct Case {
    Json answer;
    std::optional<std::string> text;
  };
  for (const auto& [answer, text] : std::vector<Case>{
           {Json{{"quota", 7100000}}, "余额 $14.20"},
           {Json{{"quota", 0}}, "余额 $0.00"},
           {Json{{"quota", -250000}}, "余额 $-0.50"},
           {Json{{"quota", 1234.5}}, "余额 $0.00"},
           {Json{{"quota", 123456789012}}, "余额 $246913.58"},
           {Json{{"quota", "7100000"}}, std::nullopt},
           {Json{{"used", 5}}, std::nullopt},
           {Json::array({7100000}), std::nullopt},
       })
    EXPECT_EQ(tray_balance_text(answer), text) << answer.dump();
}

TEST(TrayBalance, OnlyNumericAnswersReachTheTray) {
  App app(1);
  testing::RecordingHost host;
  app.set_host(&host);
  set_tray_balance(app, Json{{"quota", "x"}});
  set_tray_balance(app, Json{{"quota", 500000}});
  EXPECT_EQ(host.tray_texts(), std::vector<std::string>{"余额 $1.00"});
  app.set_host(nullptr);
}

}  // namespace
}  // namespace zevo
