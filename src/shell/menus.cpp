#include "shell/menus.h"

#include "app/tray_balance.h"

namespace zevo {
namespace {

MenuEntry item(std::string_view id, std::string_view text, std::string_view accel = "", bool enabled = true) {
  return MenuEntry{id, text, enabled, accel, StandardAction::None, false};
}
MenuEntry standard(std::string_view text, StandardAction action, std::string_view accel = "",
                   bool shown_only = false) {
  return MenuEntry{"", text, true, accel, action, shown_only};
}
MenuEntry separator() { return MenuEntry{"", "", true, "", StandardAction::None, false}; }

}  // namespace

const std::vector<MenuEntry>& tray_menu() {
  static const std::vector<MenuEntry> kTray = {
      item("balance", kTrayBalanceUnknown, "", false),
      separator(),
      item("codex", "打开 Codex"),
      item("claude", "打开 Claude Code"),
      item("fix", "检查并修复…"),
      separator(),
      item("show", "打开 Zevo API 窗口"),
      item("quit", "退出 Zevo API"),
  };
  return kTray;
}

const std::vector<Menu>& app_menus() {
  using S = StandardAction;
  static const std::vector<Menu> kMenus = {
      {"", "Zevo API",
       {standard("关于 Zevo API", S::About), separator(), item("m-set", "设置…", "<Control>comma"),
        item("m-update", "检查更新…"), separator(), standard("隐藏 Zevo API", S::Hide, "<Control>h"), separator(),
        standard("退出 Zevo API", S::Quit, "<Control>q")}},
      {"", "编辑",
       {standard("撤销", S::Undo, "<Control>z", true), standard("重做", S::Redo, "<Control><Shift>z", true),
        separator(), standard("剪切", S::Cut, "<Control>x", true), standard("拷贝", S::Copy, "<Control>c", true),
        standard("粘贴", S::Paste, "<Control>v", true), standard("全选", S::SelectAll, "<Control>a", true)}},
      {"", "显示",
       {item("m-home", "工作台", "<Control>1"), item("m-topup", "钱包", "<Control>2"),
        item("m-logs", "用量", "<Control>3"), item("m-keys", "密钥", "<Control>4"),
        item("m-support", "帮助", "<Control>5"), separator(), standard("进入全屏幕", S::Fullscreen, "F11")}},
      {"m-window", "窗口",
       {standard("最小化", S::Minimize, "<Control>m"), standard("缩放", S::Zoom), separator(),
        standard("关闭窗口", S::CloseWindow, "<Control>w")}},
      {"m-help", "帮助", {item("m-fix", "检查并修复…"), item("m-status", "服务状态"), item("m-contact", "联系客服")}},
  };
  return kMenus;
}

std::optional<std::string> menu_action(std::string_view id) {
  if (id.size() < 2 || !id.starts_with("m-")) return std::nullopt;
  return std::string(id.substr(2));
}

}  // namespace zevo
