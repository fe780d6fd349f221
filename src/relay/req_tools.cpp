/*
 * Turns the request's tool list into Messages tools and cleans names so the API accepts them.
 * convert_tools feeds each usable entry through a ToolListBuilder, which drops repeated names, and
 * records on the side which names came from namespaces or custom tools. Cleaning a name can lose
 * its spelling, so those tables are what lead back to the original. The name functions are shared
 * with the conversion of past calls, and both uses must keep giving equal names.
 */
#include "relay/req_tools.h"

#include <set>

#include "core/text.h"

namespace zevo {
namespace {

constexpr std::size_t kMaxNameChars = 128;

std::string_view text_of(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : std::string_view();
}

const Json& member_or_null(const Json& object, const char* key) {
  static const Json null_value;
  if (!object.is_object()) return null_value;
  auto it = object.find(key);
  return it != object.end() ? *it : null_value;
}

Json custom_schema() {
  // A custom tool takes raw text, which is carried here as the single string "input".
  return Json{{"type", "object"},
              {"properties", {{"input", {{"type", "string"}, {"description", "The raw input for this tool."}}}}},
              {"required", Json::array({"input"})}};
}

struct ToolListBuilder {
  ConvertedTools out;
  std::set<std::string> seen;

  void add(std::string name, std::string_view description, Json schema) {
    // Compared after cleaning, so "fs.read" and "fs_read" count as the same name.
    if (!seen.insert(name).second) return;  // the first tool of a name wins
    // A tool without usable parameters gets an empty object schema, since input_schema is
    // required.
    if (!schema.is_object()) schema = Json{{"type", "object"}, {"properties", Json::object()}};
    if (!schema.contains("type")) schema["type"] = "object";
    Json tool = {{"name", std::move(name)}, {"input_schema", std::move(schema)}};
    if (!description.empty()) tool["description"] = description;
    out.tools.push_back(std::move(tool));
  }
};

}  // namespace

std::string sanitize_tool_name(std::string_view text, std::string_view fallback) {
  std::string out;
  std::size_t chars = 0;
  // chars counts characters and i counts bytes, so the limit holds for text in any script.
  for (std::size_t i = 0; i < text.size() && chars < kMaxNameChars; ++chars) {
    auto c = static_cast<unsigned char>(text[i]);
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    out.push_back(keep ? static_cast<char>(c) : '_');
    // A multi-byte character counts once: skip its continuation bytes.
    ++i;
    // Bytes from 0xC0 up start a multi-byte character, so "é" becomes one underscore, not two.
    if (c >= 0xC0) {
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out.empty() ? std::string(fallback) : out;
}

std::string tool_name(std::optional<std::string_view> ns, std::string_view name) {
  // Joined before cleaning, so the length limit covers the whole name: "mcp.x" and "read" give
  // "mcp_x__read".
  if (ns && !ns->empty()) return sanitize_tool_name(std::string(*ns) + "__" + std::string(name), "tool");
  return sanitize_tool_name(name, "tool");
}

ConvertedTools convert_tools(const Json& request) {
  ToolListBuilder b;
  const Json& tools = member_or_null(request, "tools");
  // The explicit move is needed because a member of a local object is not moved on return by
  // itself.
  if (!tools.is_array()) return std::move(b.out);
  for (const auto& tool : tools) {
    std::string_view type = text_of(tool, "type"), name = text_of(tool, "name");
    if (type == "function" && !name.empty()) {
      b.add(sanitize_tool_name(name, "tool"), text_of(tool, "description"), member_or_null(tool, "parameters"));
    } else if (type == "namespace") {
      const Json& members = member_or_null(tool, "tools");
      if (!members.is_array()) continue;
      for (const auto& member : members) {
        std::string_view member_name = text_of(member, "name");
        if (text_of(member, "type") != "function" || member_name.empty()) continue;
        std::string joined = tool_name(name, member_name);
        // Must run before the next statement, which moves joined away.
        b.out.origins[joined] = {std::string(name), std::string(member_name)};
        b.add(std::move(joined), text_of(member, "description"), member_or_null(member, "parameters"));
      }
    } else if (type == "custom" && !name.empty()) {
      std::string description(text_of(tool, "description"));
      static const auto kGrammar = Json::json_pointer("/format/definition");
      if (tool.contains(kGrammar) && tool.at(kGrammar).is_string()) {
        // The schema can only say that input is a string, so the grammar is told to the model in
        // the description.
        description += "\n\nThe `input` must follow this grammar:\n";
        description += tool.at(kGrammar).get_ref<const std::string&>();
      }
      std::string sanitized = sanitize_tool_name(name, "tool");
      b.out.custom.insert(sanitized);
      b.add(std::move(sanitized), description, custom_schema());
    }
  }
  return std::move(b.out);
}

Json convert_tool_choice(const Json& request) {
  const Json& choice = member_or_null(request, "tool_choice");
  // Only "none" is carried over; a missing choice, "required" or a named tool all become "auto".
  bool none = choice.is_string() && choice.get_ref<const std::string&>() == "none";
  Json out = {{"type", none ? "none" : "auto"}};
  const Json& parallel = member_or_null(request, "parallel_tool_calls");
  // Parallel calls are turned off only by an explicit false, and the flag is left out with "none",
  // where no tool is called.
  if (!none && parallel.is_boolean() && !parallel.get<bool>()) out["disable_parallel_tool_use"] = true;
  return out;
}

}  // namespace zevo
