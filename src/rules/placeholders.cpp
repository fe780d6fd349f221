/*
 * Fills the {name} marks in a text value, looking up each name among the caller's values first and
 * in the endpoints map otherwise. The text is scanned once from left to right, and the first mark
 * that cannot be filled gives up the whole value. Filled-in text is not scanned again, so braces
 * inside it stay as they are.
 */
#include "rules/placeholders.h"

namespace zevo {
namespace {

// A null pointer means the name is not one of the caller's; a pointer to an empty optional means
// it is, but has no value.
const std::optional<std::string>* caller_value(const PlaceholderValues& v, std::string_view name) {
  if (name == "key") return &v.key;
  if (name == "model") return &v.model;
  if (name == "effort") return &v.effort;
  if (name == "model_opus") return &v.model_opus;
  if (name == "model_sonnet") return &v.model_sonnet;
  if (name == "model_haiku") return &v.model_haiku;
  if (name == "local") return &v.local;
  return nullptr;
}

}  // namespace

std::optional<Json> render_placeholders(const Json& value, const Endpoints& endpoints, const PlaceholderValues& values) {
  if (!value.is_string()) return value;
  const auto& text = value.get_ref<const std::string&>();
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '{') {
      out += text[i++];
      continue;
    }
    std::size_t close = text.find('}', i + 1);
    if (close == std::string::npos) return std::nullopt;
    std::string name = text.substr(i + 1, close - i - 1);
    if (const auto* given = caller_value(values, name)) {
      // An absent caller value does not fall back to an endpoint of the same name.
      if (!*given) return std::nullopt;
      out += **given;
    } else {
      auto endpoint = endpoints.find(name);
      if (endpoint == endpoints.end()) return std::nullopt;
      out += endpoint->second;
    }
    i = close + 1;
  }
  return Json(std::move(out));
}

bool is_local_placeholder(const Op& op) {
  // The replace handler keeps dump from throwing on text that is not valid UTF-8.
  return op.to && op.to->dump(-1, ' ', false, Json::error_handler_t::replace).find("{local}") != std::string::npos;
}

}  // namespace zevo
