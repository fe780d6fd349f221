// Top-up: places an order through the bridge page and turns the payment
// instruction into a QR code image or a self-posting page in the browser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace zevo {

class App;

// {kind: "qr", svg, trade_no} or {kind: "browser", trade_no}; amount is the
// dollars to credit (1 to 100000), method "wxpay" or anything else for Alipay.
// Blocks on the bridge: run it on the worker pool.
Result<Json> topup_pay(App& app, std::uint64_t amount, const std::string& method);

// An https address with a host that is neither "localhost" nor 127.*.
bool is_payment_url(std::string_view url);

}  // namespace zevo
