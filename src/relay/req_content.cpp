#include "relay/req_content.h"

#include <fmt/format.h>

#include "core/text.h"

namespace zevo {
namespace {

// Media types a data URL may carry: (media type, block type, media type written).
struct MediaKind {
  std::string_view media_type, block, written;
};
constexpr MediaKind kMediaKinds[] = {
    {"image/png", "image", "image/png"},   {"image/jpeg", "image", "image/jpeg"},
    {"image/jpg", "image", "image/jpeg"},  {"image/gif", "image", "image/gif"},
    {"image/webp", "image", "image/webp"}, {"application/pdf", "document", "application/pdf"},
};

std::optional<Json> from_data_url(std::string_view ref) {
  ref.remove_prefix(5);  // "data:"
  auto comma = ref.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view header = ref.substr(0, comma);
  if (header.find("base64") == std::string_view::npos) return std::nullopt;
  std::string_view media = header.substr(0, header.find(';'));
  for (const auto& kind : kMediaKinds) {
    if (kind.media_type != media) continue;
    Json source = {{"type", "base64"}, {"media_type", kind.written}, {"data", ref.substr(comma + 1)}};
    return Json{{"type", kind.block}, {"source", std::move(source)}};
  }
  return std::nullopt;
}

// The text of a string member when it is not empty.
std::optional<std::string_view> nonempty_text(const Json& part, const char* key) {
  auto it = part.find(key);
  if (it == part.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

std::optional<std::string_view> image_reference(const Json& part) {
  auto it = part.find("image_url");
  if (it == part.end()) return std::nullopt;
  if (it->is_string()) return std::string_view(it->get_ref<const std::string&>());
  if (it->is_object()) {
    auto url = it->find("url");
    if (url != it->end() && url->is_string()) return std::string_view(url->get_ref<const std::string&>());
  }
  return std::nullopt;
}

void add_part(const Json& part, Json& blocks) {
  if (!part.is_object()) return;
  auto type_it = part.find("type");
  if (type_it == part.end() || !type_it->is_string()) return;
  const auto& type = type_it->get_ref<const std::string&>();
  if (type == "text" || type == "input_text" || type == "output_text" || type == "summary_text") {
    // Blank text is refused upstream as well, so it is left out with the empty text.
    if (auto text = nonempty_text(part, "text"); text && !is_blank(*text)) blocks.push_back(text_block(*text));
  } else if (type == "refusal") {
    if (auto text = nonempty_text(part, "refusal"); text && !is_blank(*text)) blocks.push_back(text_block(*text));
  } else if (type == "input_image") {
    auto block = convert_media_source(image_reference(part));
    blocks.push_back(block ? std::move(*block) : text_block("[图片没法转给 Claude]"));
  } else if (type == "input_file") {
    std::optional<std::string_view> data;
    if (auto it = part.find("file_data"); it != part.end() && it->is_string()) data = it->get_ref<const std::string&>();
    auto block = convert_media_source(data);
    if (block) {
      blocks.push_back(std::move(*block));
    } else {
      auto name = part.find("filename");
      std::string_view shown = name != part.end() && name->is_string() ? std::string_view(name->get_ref<const std::string&>()) : std::string_view();
      blocks.push_back(text_block(fmt::format("[文件 {}]", shown)));
    }
  }
}

}  // namespace

Json text_block(std::string_view text) { return Json{{"type", "text"}, {"text", text}}; }

Json convert_content_part(const Json& content) {
  Json blocks = Json::array();
  if (content.is_string()) {
    const auto& text = content.get_ref<const std::string&>();
    if (!is_blank(text)) blocks.push_back(text_block(text));
  } else if (content.is_array()) {
    for (const auto& part : content) add_part(part, blocks);
  }
  return blocks;
}

std::optional<Json> convert_media_source(std::optional<std::string_view> ref) {
  if (!ref || ref->size() < 5) return std::nullopt;
  if (ref->starts_with("data:")) return from_data_url(*ref);
  if (ref->starts_with("https://") || ref->starts_with("http://")) {
    return Json{{"type", "image"}, {"source", {{"type", "url"}, {"url", *ref}}}};
  }
  return std::nullopt;
}

}  // namespace zevo
