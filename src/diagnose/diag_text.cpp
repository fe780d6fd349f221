#include "diagnose/diag_text.h"

#include <sys/utsname.h>

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/log.h"
#include "core/build_settings.h"

namespace zevo {
namespace {

using Row = std::pair<std::string, std::string>;

#if defined(__x86_64__)
constexpr std::string_view kBuildArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kBuildArch = "aarch64";
#else
constexpr std::string_view kBuildArch = "unknown";
#endif

std::string system_row() {
  utsname u{};
  std::string os = uname(&u) == 0 ? fmt::format("{} {}", u.sysname, u.release) : "Linux";
  return fmt::format("{}（{}）", os, kBuildArch);
}

std::string joined_errors(App& app) {
  auto lines = recent_errors(app);
  if (lines.empty()) return "无";
  return fmt::format("{}", fmt::join(lines, "；"));
}

}  // namespace

Json build_diag_text(App& app) {
  std::vector<Row> rows;
  rows.emplace_back("版本", std::string(kAppVersion));
  rows.emplace_back("系统", system_row());
  rows.emplace_back("账号", app.state.session_user.get().value_or("未登录"));
  rows.emplace_back("最近报错", joined_errors(app));

  Json out = Json::object();
  Json json_rows = Json::array();
  std::string text = "【Zevo API 桌面版 诊断信息】";
  for (const auto& [label, value] : rows) {
    json_rows.push_back(Json::array({label, value}));
    text += fmt::format("\n{}：{}", label, value);
  }
  out["rows"] = std::move(json_rows);
  out["text"] = std::move(text);
  return out;
}

}  // namespace zevo
