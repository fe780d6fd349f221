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

// The payload is moved out of url, without the "data:…," in front of it.
std::optional<Json> from_data_url(std::string& url) {
  std::string_view ref(url);
  ref.remove_prefix(5);  // "data:"
  auto comma = ref.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view header = ref.substr(0, comma);
  if (header.find("base64") == std::string_view::npos) return std::nullopt;
  std::string_view media = header.substr(0, header.find(';'));
  for (const auto& kind : kMediaKinds) {
    if (kind.media_type != media) continue;
    std::string data = std::move(url);
    data.erase(0, 5 + comma + 1);
    Json source = {{"type", "base64"}, {"media_type", kind.written}, {"data", std::move(data)}};
    return Json{{"type", kind.block}, {"source", std::move(source)}};
  }
  return std::nullopt;
}

// The string member when it is not blank.
std::string* usable_text(Json& part, const char* key) {
  auto it = part.find(key);
  if (it == part.end() || !it->is_string() || is_blank(it->get_ref<const std::string&>())) return nullptr;
  return &it->get_ref<std::string&>();
}

std::string* image_reference(Json& part) {
  auto it = part.find("image_url");
  if (it == part.end()) return nullptr;
  if (it->is_string()) return &it->get_ref<std::string&>();
  if (it->is_object()) {
    auto url = it->find("url");
    if (url != it->end() && url->is_string()) return &url->get_ref<std::string&>();
  }
  return nullptr;
}

// Texts are moved out of part: a request's texts are most of its bytes.
void add_part(Json& part, Json& blocks) {
  if (!part.is_object()) return;
  auto type_it = part.find("type");
  if (type_it == part.end() || !type_it->is_string()) return;
  const auto& type = type_it->get_ref<const std::string&>();
  if (type == "text" || type == "input_text" || type == "output_text" || type == "summary_text") {
    // Blank text is refused upstream as well, so it is left out with the empty text.
    auto* text = usable_text(part, "text");
    if (!text) return;
    // A part that is only its type and text becomes the block itself: long
    // conversations are mostly such parts, and a new node for each costs.
    const Json::object_t::Container& members = *part.get_ptr<Json::object_t*>();
    if (members.size() == 2 && members[0].first == "type" && members[1].first == "text") {
      type_it->get_ref<std::string&>() = "text";
      blocks.push_back(std::move(part));
    } else {
      blocks.push_back(text_block(std::move(*text)));
    }
  } else if (type == "refusal") {
    if (auto* text = usable_text(part, "refusal")) blocks.push_back(text_block(std::move(*text)));
  } else if (type == "input_image") {
    auto block = convert_media_source(image_reference(part));
    blocks.push_back(block ? std::move(*block) : text_block("[图片没法转给 Claude]"));
  } else if (type == "input_file") {
    std::string* data = nullptr;
    if (auto it = part.find("file_data"); it != part.end() && it->is_string()) data = &it->get_ref<std::string&>();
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

Json text_block(std::string text) {
  Json block = Json::object();
  Json::object_t::Container& members = *block.get_ptr<Json::object_t*>();
  members.reserve(2);
  members.emplace_back("type", "text");
  members.emplace_back("text", std::move(text));
  return block;
}

Json convert_content_part(Json& content) {
  Json blocks = Json::array();
  if (content.is_array()) blocks.get_ptr<Json::array_t*>()->reserve(content.size());
  if (content.is_string()) {
    auto& text = content.get_ref<std::string&>();
    if (!is_blank(text)) blocks.push_back(text_block(std::move(text)));
  } else if (content.is_array()) {
    for (auto& part : content) add_part(part, blocks);
  }
  return blocks;
}

std::optional<Json> convert_media_source(std::string* ref) {
  if (!ref || ref->size() < 5) return std::nullopt;
  if (ref->starts_with("data:")) return from_data_url(*ref);
  if (ref->starts_with("https://") || ref->starts_with("http://")) {
    return Json{{"type", "image"}, {"source", {{"type", "url"}, {"url", *ref}}}};
  }
  return std::nullopt;
}

}  // namespace zevo
