#include "codex/link_status.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zevo {
namespace {

using namespace link;

TEST(LinkStatus, EveryKindHasItsJsonSentenceDetailAndRepair) {
  struct Case {
    LinkStatus status;
    const char* json;  // the whole object, members in their order
  };
  const Case cases[] = {
      {ConfigBroken{"第 3 行第 1 列：缺少值"},
       R"({"kind":{"kind":"config_broken","message":"第 3 行第 1 列：缺少值"},"say":"Codex 配置文件已损坏，无法读取。请复制诊断信息发给客服","fix":"support","detail":"第 3 行第 1 列：缺少值","new_key":false})"},
      {Locked{"/etc/codex/managed_config.toml"},
       R"({"kind":{"kind":"locked","path":"/etc/codex/managed_config.toml"},"say":"Codex 被其他工具锁定到其他服务","fix":"ask_switch","detail":"强制配置：/etc/codex/managed_config.toml","new_key":false})"},
      {OtherVendor{"api.example.net"},
       R"({"kind":{"kind":"other_vendor","host":"api.example.net"},"say":"Codex 已接入其他服务（api.example.net）","fix":"ask_switch","detail":"别家：api.example.net","new_key":false})"},
      {OtherVendor{},
       R"({"kind":{"kind":"other_vendor","host":null},"say":"Codex 已接入其他服务","fix":"ask_switch","detail":"别家：?","new_key":false})"},
      {NotConfigured{},
       R"({"kind":{"kind":"not_configured"},"say":"Codex 未连接 Zevo","fix":"reconfigure","detail":"","new_key":false})"},
      {ManualZevo{"custom"},
       R"({"kind":{"kind":"manual_zevo","provider":"custom"},"say":"检测到手动配置的 Zevo，切换为自动管理后，出现问题可一键修复","fix":"reconfigure","detail":"手动那一段：custom","new_key":false})"},
      {WrongAddress{""},
       R"({"kind":{"kind":"wrong_address","found":""},"say":"Codex 中的服务地址错误","fix":"reconfigure","detail":"地址：","new_key":false})"},
      {KeyMissing{},
       R"({"kind":{"kind":"key_missing"},"say":"Codex 缺少 Zevo 密钥","fix":"reconfigure","detail":"","new_key":true})"},
      {Drift{"model_providers.zevo.wire_api"},
       R"({"kind":{"kind":"drift","key":"model_providers.zevo.wire_api"},"say":"Codex 配置已被修改","fix":"reconfigure","detail":"改过的项：model_providers.zevo.wire_api","new_key":false})"},
      {KeyInvalid{},
       R"({"kind":{"kind":"key_invalid"},"say":"Codex 密钥已失效（可能已在网站上删除或停用）","fix":"reconfigure","detail":"","new_key":true})"},
      {NoBalance{},
       R"({"kind":{"kind":"no_balance"},"say":"余额不足，充值后即可继续使用","fix":"top_up","detail":"","new_key":false})"},
      {NoModel{"gpt-5"},
       R"({"kind":{"kind":"no_model","model":"gpt-5"},"say":"模型 gpt-5 当前不可用，请切换其他模型","fix":"choose_model","detail":"模型：gpt-5","new_key":false})"},
      {NoModel{""},
       R"({"kind":{"kind":"no_model","model":""},"say":"所选模型当前不可用，请切换其他模型","fix":"choose_model","detail":"模型：","new_key":false})"},
      {Offline{false},
       R"({"kind":{"kind":"offline","site_ok":false},"say":"无法连接 Zevo。如使用代理或加速器，请切换节点或暂时关闭后重试","fix":"retry","detail":"网站状态接口：不通","new_key":false})"},
      {Offline{true},
       R"({"kind":{"kind":"offline","site_ok":true},"say":"Zevo 服务异常，正在处理，请稍后重试","fix":"wait","detail":"网站状态接口：通","new_key":false})"},
      {Server{},
       R"({"kind":{"kind":"server"},"say":"Zevo 服务异常，正在处理，请稍后重试","fix":"wait","detail":"","new_key":false})"},
      {Other{"HTTP 418"},
       R"({"kind":{"kind":"other","detail":"HTTP 418"},"say":"连接测试未通过。请复制诊断信息发给客服","fix":"support","detail":"HTTP 418","new_key":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(link_status_kind(c.status));
    EXPECT_EQ(link_status_json(c.status).dump(), c.json);
  }
}

}  // namespace
}  // namespace zevo
