#include "codex/link_status.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zevo {
namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

constexpr std::string_view kServerSay = "Zevo 服务异常，正在处理，请稍后重试";

}  // namespace

std::string_view link_status_kind(const LinkStatus& status) {
  static constexpr std::string_view kWords[] = {
      "config_broken", "locked",      "other_vendor", "not_configured", "manual_zevo",
      "wrong_address", "key_missing", "drift",        "key_invalid",    "no_balance",
      "no_model",      "offline",     "server",       "other"};
  static_assert(std::size(kWords) == std::variant_size_v<LinkStatus>);
  return kWords[status.index()];
}

std::string link_status_say(const LinkStatus& status) {
  using namespace link;
  return std::visit(
      Overload{
          [](const ConfigBroken&) -> std::string { return "Codex 配置文件已损坏，无法读取。请复制诊断信息发给客服"; },
          [](const Locked&) -> std::string { return "Codex 被其他工具锁定到其他服务"; },
          [](const OtherVendor& s) -> std::string {
            return s.host ? fmt::format("Codex 已接入其他服务（{}）", *s.host) : "Codex 已接入其他服务";
          },
          [](const NotConfigured&) -> std::string { return "Codex 未连接 Zevo"; },
          [](const ManualZevo&) -> std::string {
            return "检测到手动配置的 Zevo，切换为自动管理后，出现问题可一键修复";
          },
          [](const WrongAddress&) -> std::string { return "Codex 中的服务地址错误"; },
          [](const KeyMissing&) -> std::string { return "Codex 缺少 Zevo 密钥"; },
          [](const Drift&) -> std::string { return "Codex 配置已被修改"; },
          [](const KeyInvalid&) -> std::string { return "Codex 密钥已失效（可能已在网站上删除或停用）"; },
          [](const NoBalance&) -> std::string { return "余额不足，充值后即可继续使用"; },
          [](const NoModel& s) -> std::string {
            return s.model.empty() ? "所选模型当前不可用，请切换其他模型"
                                   : fmt::format("模型 {} 当前不可用，请切换其他模型", s.model);
          },
          [](const Offline& s) -> std::string {
            return s.site_ok ? std::string(kServerSay)
                             : "无法连接 Zevo。如使用代理或加速器，请切换节点或暂时关闭后重试";
          },
          [](const Server&) -> std::string { return std::string(kServerSay); },
          [](const Other&) -> std::string { return "连接测试未通过。请复制诊断信息发给客服"; },
      },
      status);
}

std::string link_status_detail(const LinkStatus& status) {
  using namespace link;
  return std::visit(
      Overload{
          [](const ConfigBroken& s) { return s.message; },
          [](const Locked& s) { return fmt::format("强制配置：{}", s.path); },
          [](const OtherVendor& s) { return fmt::format("别家：{}", s.host.value_or("?")); },
          [](const ManualZevo& s) { return fmt::format("手动那一段：{}", s.provider); },
          [](const WrongAddress& s) { return fmt::format("地址：{}", s.found); },
          [](const Drift& s) { return fmt::format("改过的项：{}", s.key); },
          [](const NoModel& s) { return fmt::format("模型：{}", s.model); },
          [](const Offline& s) { return fmt::format("网站状态接口：{}", s.site_ok ? "通" : "不通"); },
          [](const Other& s) { return s.detail; },
          [](const auto&) { return std::string(); },
      },
      status);
}

std::string_view link_status_fix(const LinkStatus& status) {
  using namespace link;
  return std::visit(
      Overload{
          [](const ConfigBroken&) { return std::string_view("support"); },
          [](const Other&) { return std::string_view("support"); },
          [](const Locked&) { return std::string_view("ask_switch"); },
          [](const OtherVendor&) { return std::string_view("ask_switch"); },
          [](const NoBalance&) { return std::string_view("top_up"); },
          [](const NoModel&) { return std::string_view("choose_model"); },
          [](const Offline& s) { return std::string_view(s.site_ok ? "wait" : "retry"); },
          [](const Server&) { return std::string_view("wait"); },
          [](const auto&) { return std::string_view("reconfigure"); },
      },
      status);
}

bool link_status_new_key(const LinkStatus& status) {
  return std::holds_alternative<link::KeyMissing>(status) || std::holds_alternative<link::KeyInvalid>(status);
}

Json link_status_json(const LinkStatus& status) {
  using namespace link;
  Json kind = Json::object();
  kind["kind"] = link_status_kind(status);
  std::visit(Overload{
                 [&](const ConfigBroken& s) { kind["message"] = s.message; },
                 [&](const Locked& s) { kind["path"] = s.path; },
                 [&](const OtherVendor& s) { kind["host"] = s.host ? Json(*s.host) : Json(nullptr); },
                 [&](const ManualZevo& s) { kind["provider"] = s.provider; },
                 [&](const WrongAddress& s) { kind["found"] = s.found; },
                 [&](const Drift& s) { kind["key"] = s.key; },
                 [&](const NoModel& s) { kind["model"] = s.model; },
                 [&](const Offline& s) { kind["site_ok"] = s.site_ok; },
                 [&](const Other& s) { kind["detail"] = s.detail; },
                 [](const auto&) {},
             },
             status);
  Json out = Json::object();
  out["kind"] = std::move(kind);
  out["say"] = link_status_say(status);
  out["fix"] = link_status_fix(status);
  out["detail"] = link_status_detail(status);
  out["new_key"] = link_status_new_key(status);
  return out;
}

std::string_view route_name(Route route) {
  switch (route) {
    case Route::zevo: return "zevo";
    case Route::relay: return "relay";
    case Route::other: return "other";
    case Route::official: return "official";
  }
  return "official";
}

}  // namespace zevo
