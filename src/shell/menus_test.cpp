#include "shell/menus.h"

#include <gtest/gtest.h>

#include <set>

namespace zevo {
namespace {

TEST(Menus, TrayHasItsSixItemsWithTheBalanceLineFirst) {
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& e : tray_menu())
    if (!e.separator()) items.emplace_back(e.id, e.text);
  EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{
                       {"balance", "余额 —"}, {"codex", "打开 Codex"}, {"claude", "打开 Claude Code"},
                       {"fix", "检查并修复…"}, {"show", "打开 Zevo API 窗口"}, {"quit", "退出 Zevo API"}}));
  EXPECT_FALSE(tray_menu().front().enabled);
  EXPECT_EQ(tray_menu().size(), 8u);  // two separators
}

TEST(Menus, MenuBarIdsMapToPageActionsAndNeverCollideWithTheTray) {
  std::vector<std::string> actions;
  std::set<std::string> accels;
  for (const auto& menu : app_menus())
    for (const auto& e : menu.entries) {
      if (!e.id.empty()) {
        actions.push_back(*menu_action(e.id));
      }
      if (!e.accel.empty()) {
        EXPECT_TRUE(accels.insert(std::string(e.accel)).second) << e.accel;
      }
    }
  EXPECT_EQ(actions, (std::vector<std::string>{"set", "update", "home", "topup", "logs", "keys", "support", "fix",
                                               "status", "contact"}));
  for (const auto& e : tray_menu()) EXPECT_FALSE(menu_action(e.id)) << e.id;
  EXPECT_FALSE(menu_action("m"));
  EXPECT_EQ(menu_action("m-"), "");
  EXPECT_EQ(app_menus()[3].id, "m-window");
  EXPECT_EQ(app_menus()[4].id, "m-help");
}

}  // namespace
}  // namespace zevo
