#include "net/pay_page.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zevo {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string hidden_input_html(std::string_view name, std::string_view value) {
  return fmt::format("<input type=\"hidden\" name=\"{}\" value=\"{}\">", html_escape(name), html_escape(value));
}

std::string payment_form_inputs(const Json& params) {
  std::string out;
  if (!params.is_object()) return out;
  for (const auto& [name, value] : params.items()) {
    if (name.size() > 64) continue;
    out += hidden_input_html(name, value.is_string() ? value.get_ref<const std::string&>() : std::string());
  }
  return out;
}

std::string payment_page_html(std::string_view action, const Json& params) {
  return fmt::format(
      "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>正在打开付款页…</title></head>"
      "<body style=\"font:15px -apple-system,sans-serif;padding:40px;color:#444\"><p>正在打开付款页…</p>"
      "<form id=\"f\" method=\"POST\" action=\"{}\">{}<button type=\"submit\">没跳过去就点这里</button></form>"
      "<script>document.getElementById('f').submit()</script></body></html>",
      html_escape(action), payment_form_inputs(params));
}

}  // namespace zevo
