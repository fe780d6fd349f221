#include "net/topup.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/data_dir.h"
#include "app/host.h"
#include "core/atomic_write.h"
#include "core/text.h"
#include "core/url.h"
#include "net/bridge.h"
#include "net/pay_page.h"
#include "net/qr_svg.h"

namespace zevo {
namespace {

using namespace std::chrono_literals;

std::string text_field(const Json& answer, const char* key) {
  if (!answer.is_object()) return {};
  auto it = answer.find(key);
  return it != answer.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string file_url(const fs::path& path) {
  std::string out = "file://";
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// The page goes into the app's private cache folder; an old entry of that
// name that is a link is removed rather than followed.
Result<fs::path> write_pay_page(App& app, const std::string& html) {
  fs::path dir = cache_dir(app);
  if (auto made = ensure_private_dir(dir); !made) return fail(fmt::format("写付款页：{}", made.error()));
  fs::path page = dir / "zevo-pay.html";
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(page, ec))) fs::remove(page, ec);
  if (auto written = write_atomic(page, html); !written) return fail(fmt::format("写付款页：{}", written.error()));
  return page;
}

Result<Json> pay_in_browser(App& app, const Json& answer, const std::string& trade_no) {
  std::string url = text_field(answer, "url");
  if (!is_payment_url(url)) return fail("say:付款页面地址无效，请更换支付方式");
  auto params = answer.find("params");
  auto page = write_pay_page(app, payment_page_html(url, params != answer.end() ? *params : Json(nullptr)));
  if (!page) return fail(page.error());
  Host* host = app.host();
  if (!host) return fail("打开浏览器：no_window");
  if (auto opened = host->open_url(file_url(*page)); !opened) return fail(fmt::format("打开浏览器：{}", opened.error()));
  return Json{{"kind", "browser"}, {"trade_no", trade_no}};
}

}  // namespace

bool is_payment_url(std::string_view url) {
  const auto parts = parse_url(url);
  if (!parts) return false;
  const std::string& host = parts->host;
  return parts->scheme == "https" && !host.empty() && host != "localhost" && !host.starts_with("127.");
}

Result<Json> topup_pay(App& app, std::uint64_t amount, const std::string& method) {
  if (amount == 0 || amount > 100000) return fail("say:金额无效");
  const std::string pay_with = method == "wxpay" ? "wxpay" : "alipay";
  auto answer = bridge_call(app, "topup_pay", Json{{"amount", amount}, {"method", pay_with}}, 30s);
  if (!answer) return fail(answer.error());
  std::string trade_no = first_chars(text_field(*answer, "trade_no"), 80);
  std::string kind = text_field(*answer, "kind");
  if (kind == "qr") {
    auto svg = render_qr_svg(text_field(*answer, "qrcode"));
    if (!svg) return fail("say:二维码生成失败，请改用支付宝");
    return Json{{"kind", "qr"}, {"svg", *svg}, {"trade_no", trade_no}};
  }
  if (kind == "form") return pay_in_browser(app, *answer, trade_no);
  return fail("say:下单失败，请更换支付方式");
}

}  // namespace zevo
