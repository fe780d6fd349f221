// The small local page that posts a payment form to the payment provider by
// itself once the browser opens it.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"

namespace zevo {

// "&" first, then the double quote, "<" and ">"; single quotes stay.
std::string html_escape(std::string_view text);
// <input type="hidden" name="..." value="..."> with both values escaped.
std::string hidden_input_html(std::string_view name, std::string_view value);
// One hidden input per field of params, in order; names over 64 bytes are
// left out, and a value that is not a text is sent empty.
std::string payment_form_inputs(const Json& params);
// The whole page: a form with id "f" posting to action, and a script that
// submits it at once.
std::string payment_page_html(std::string_view action, const Json& params);

}  // namespace zevo
