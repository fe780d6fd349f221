#include "net/topup.h"

#include <sys/stat.h>

#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "net/pay_page.h"
#include "net/qr_svg.h"
#include "testing/fake_bridge_page.h"
#include "testing/recording_host.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

using testing::FakeBridgePage;
using testing::RecordingHost;

struct TopupTest : ::testing::Test {
  testing::TempDir data;
  testing::ScopedEnv env;
  App app{4};
  RecordingHost host;
  Json order;  // what the page answers to "topup_pay"
  FakeBridgePage page{app, host, [this](const std::string&, const Json&) -> std::optional<Json> { return order; }};
  TopupTest() { env.set("ZEVO_DEV", "1").set("ZEVO_DATA_DIR", data.path().string()); }

  std::filesystem::path pay_page() const { return data / "cache" / "zevo-pay.html"; }
  static Json form(std::string url, Json params = Json::object()) {
    return {{"ok", {{"kind", "form"}, {"url", std::move(url)}, {"params", std::move(params)}, {"trade_no", "A1"}}}};
  }
};

TEST_F(TopupTest, AmountIsCheckedBeforeOrderingAndMethodFallsBackToAlipay) {
  order = {{"ok", {{"kind", "qr"}, {"qrcode", "weixin://x"}, {"trade_no", "T"}}}};
  EXPECT_EQ(topup_pay(app, 0, "wxpay"), fail("say:金额无效"));
  EXPECT_EQ(topup_pay(app, 100001, "wxpay"), fail("say:金额无效"));
  EXPECT_TRUE(page.calls().empty());
  for (auto [method, sent] : std::vector<std::pair<std::string, std::string>>{
           {"wxpay", "wxpay"}, {"WXPAY", "alipay"}, {"", "alipay"}, {"alipay", "alipay"}}) {
    EXPECT_TRUE(topup_pay(app, 100000, method));
    EXPECT_EQ(page.calls().back().op, "topup_pay");
    EXPECT_EQ(page.calls().back().args, (Json{{"amount", 100000}, {"method", sent}}));
  }
  EXPECT_TRUE(topup_pay(app, 1, "wxpay"));
}

TEST_F(TopupTest, QrAnswerIsRenderedAtTheRightSize) {
  std::string trade(100, 'x');
  trade.replace(0, 3, "单");  // one character of three bytes
  order = {{"ok", {{"kind", "qr"}, {"qrcode", "hi"}, {"trade_no", trade}}}};
  auto got = topup_pay(app, 5, "wxpay");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["kind"], "qr");
  EXPECT_EQ((*got)["trade_no"], "单" + std::string(79, 'x'));
  const std::string svg = (*got)["svg"];
  // Version 1: 21 modules and a quiet zone of 4 on each side, 7 px each.
  EXPECT_NE(svg.find("width=\"203\" height=\"203\" viewBox=\"0 0 203 203\""), std::string::npos);
  EXPECT_NE(svg.find("<rect width=\"203\" height=\"203\" fill=\"#fff\"/>"), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#000\""), std::string::npos);
  EXPECT_NE(svg.find("M28 28h49v7h-49z"), std::string::npos);  // top row of the top-left finder

  struct Case {
    std::string text;
    int size;  // 0: cannot render
  };
  for (const auto& c : std::vector<Case>{{"", 0},
                                          {std::string(1001, 'a'), 0},
                                          {std::string(1000, 'a'), (121 + 8) * 2},  // version 26-M holds 1003 bytes
                                          {std::string(60, '7'), (25 + 8) * 7}}) {     // version 2-M holds 63 digits
    auto svg_of = render_qr_svg(c.text);
    if (c.size == 0) {
      EXPECT_FALSE(svg_of) << c.text.size();
      continue;
    }
    ASSERT_TRUE(svg_of);
    EXPECT_NE(svg_of->find(fmt::format("width=\"{}\"", c.size)), std::string::npos) << svg_of->substr(0, 120);
  }
  order["ok"]["qrcode"] = std::string(1001, 'a');
  EXPECT_EQ(topup_pay(app, 5, "wxpay"), fail("say:二维码生成失败，请改用支付宝"));
  order["ok"]["qrcode"] = 7;
  EXPECT_EQ(topup_pay(app, 5, "wxpay"), fail("say:二维码生成失败，请改用支付宝"));
}

TEST_F(TopupTest, FormAnswerWritesAnEscapedSelfPostingPageAndOpensIt) {
  Json params = {{"out_trade_no", "A1"},
                 {"sign", "a&amp;b\"<c>'"},
                 {std::string(65, 'n'), "dropped"},
                 {std::string(64, 'm'), "kept"},
                 {"money", 7.3}};
  order = form("https://pay.example.com/submit.php?a=1&b=\"x\"", params);
  EXPECT_EQ(topup_pay(app, 10, "alipay"), (Json{{"kind", "browser"}, {"trade_no", "A1"}}));
  const std::string html = testing::read_file(pay_page());
  EXPECT_EQ(html,
            "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>正在打开付款页…</title></head>"
            "<body style=\"font:15px -apple-system,sans-serif;padding:40px;color:#444\"><p>正在打开付款页…</p>"
            "<form id=\"f\" method=\"POST\" action=\"https://pay.example.com/submit.php?a=1&amp;b=&quot;x&quot;\">"
            "<input type=\"hidden\" name=\"out_trade_no\" value=\"A1\">"
            "<input type=\"hidden\" name=\"sign\" value=\"a&amp;amp;b&quot;&lt;c&gt;'\">"
            "<input type=\"hidden\" name=\"" + std::string(64, 'm') + "\" value=\"kept\">"
            "<input type=\"hidden\" name=\"money\" value=\"\">"
            "<button type=\"submit\">没跳过去就点这里</button></form>"
            "<script>document.getElementById('f').submit()</script></body></html>");
  EXPECT_EQ(host.opened(), std::vector<std::string>{"file://" + pay_page().string()});
  struct stat st{};
  ASSERT_EQ(stat((data / "cache").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  order["ok"].erase("params");
  ASSERT_TRUE(topup_pay(app, 10, "alipay"));
  EXPECT_NE(testing::read_file(pay_page()).find("\"><button"), std::string::npos);  // no fields at all
}

TEST_F(TopupTest, PaymentAddressMustBeHttpsToARealHost) {
  for (std::string url : {"http://pay.example.com/", "https://localhost/pay", "https://LOCALHOST/pay",
                          "https://127.0.0.1/pay", "https://127.attacker.example/", "https://", "not a url", ""}) {
    order = form(url);
    EXPECT_EQ(topup_pay(app, 10, "alipay"), fail("say:付款页面地址无效，请更换支付方式")) << url;
  }
  EXPECT_TRUE(host.opened().empty());
  EXPECT_TRUE(is_payment_url("https://127example.com/pay"));
  EXPECT_FALSE(is_payment_url(std::string("https://pay.example.com") + '\0' + "@127.0.0.1/")) << "the whole text is checked";
  for (Json answer : {Json{{"ok", {{"kind", "link"}}}}, Json{{"ok", {{"url", "https://pay.example.com/"}}}},
                      Json{{"ok", "form"}}}) {
    order = answer;
    EXPECT_EQ(topup_pay(app, 10, "alipay"), fail("say:下单失败，请更换支付方式"));
  }
  order = {{"error", "say:余额不足"}};
  EXPECT_EQ(topup_pay(app, 10, "alipay"), fail("say:余额不足"));
}

TEST_F(TopupTest, PayPageNeverFollowsALinkAndReportsWriteFailures) {
  const auto outside = data / "outside.html";
  testing::write_file(outside, "keep");
  std::filesystem::create_directories(data / "cache");
  std::filesystem::create_symlink(outside, pay_page());
  order = form("https://pay.example.com/");
  ASSERT_TRUE(topup_pay(app, 10, "alipay"));
  EXPECT_EQ(testing::read_file(outside), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(pay_page()));

  std::filesystem::remove_all(data / "cache");
  testing::write_file(data / "cache", "a file where the folder goes");
  auto got = topup_pay(app, 10, "alipay");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("写付款页：")) << got.error();
}

TEST(PayPage, EscapingAndHiddenFields) {
  EXPECT_EQ(html_escape("&lt;a href=\"x\">'"), "&amp;lt;a href=&quot;x&quot;&gt;'");
  EXPECT_EQ(payment_form_inputs(Json(nullptr)), "");
  EXPECT_EQ(payment_form_inputs(Json::object()), "");
  EXPECT_EQ(payment_form_inputs(Json{{"a", nullptr}, {"b", Json::array()}}),
            "<input type=\"hidden\" name=\"a\" value=\"\"><input type=\"hidden\" name=\"b\" value=\"\">");
}

}  // namespace
}  // namespace zevo
