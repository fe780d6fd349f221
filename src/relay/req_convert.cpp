/*
 * Builds a Messages body in stages around one Conversion object: each input item becomes content
 * blocks inside a turn with a role, then calls are paired with results, both ends are made user
 * turns, and cache marks are set. The stages depend on that order, since pairing and end fixing
 * change which blocks come last and the marks go on the last ones. Tools, token limit and thinking
 * settings are read from the request separately. Texts are moved out of the request on the way, so
 * a member read late must be one that no earlier stage takes.
 */
#include "relay/req_convert.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/json_limited.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "relay/req_content.h"
#include "relay/req_envelope.h"
#include "relay/req_tools.h"

namespace zevo {
namespace {

// Used when max_output_tokens is missing, zero, negative or not an integer.
constexpr std::uint64_t kDefaultMaxTokens = 32000;
// Serves twice in add_thinking: as the smallest budget ever sent and as the share of max_tokens
// kept back for the answer.
constexpr std::uint64_t kMinBudget = 1024;

struct Message {
  std::string role;
  Json blocks;  // non-empty array
};

// Adds blocks as a turn of role; a turn of the same role just before takes them instead.
void add_turn(std::vector<Message>& turns, const std::string& role, Json blocks) {
  // Keeps roles alternating: a reasoning item followed by a function_call ends up as one assistant
  // turn holding the thinking block and then the tool_use.
  if (!turns.empty() && turns.back().role == role) {
    for (auto& block : blocks) turns.back().blocks.push_back(std::move(block));
  } else {
    turns.push_back({role, std::move(blocks)});
  }
}

// A missing key gives a reference to one shared null, so callers test the type without first
// testing presence. The same null comes back when object is not a JSON object, because find then
// returns end().
const Json& member(const Json& object, const char* key) {
  static const Json null_value;
  auto it = object.find(key);
  return it != object.end() ? *it : null_value;
}

// The member to move from; a null value of the caller's when there is none.
Json& member(Json& object, const char* key, Json& none) {
  auto it = object.find(key);
  return it != object.end() ? *it : none;
}

// The view points into object, so it must not be used after that string is moved or changed.
// Missing, non-string and empty values all look the same to the caller.
std::string_view text_of(const Json& object, const char* key) {
  const Json& v = member(object, key);
  return v.is_string() ? std::string_view(v.get_ref<const std::string&>()) : std::string_view();
}

Json tool_result(std::string id, Json content) {
  return Json{{"type", "tool_result"}, {"tool_use_id", std::move(id)}, {"content", std::move(content)}};
}

Json synthetic_result(const std::string& id) {
  Json result = tool_result(id, "（这一步被打断了，没有结果）");
  result["is_error"] = true;
  return result;
}

class Conversion {
 public:
  // Receives the request's instructions before any item is converted, so they stand ahead of
  // leading system and developer messages.
  Json system_blocks = Json::array();
  std::vector<Message> messages;

  // Moves what it keeps out of item.
  void convert_item(Json& item) {
    if (!item.is_object()) return;
    std::string_view type = text_of(item, "type");
    // Accepts the short form of a message, such as {"role":"user","content":"hi"}, which has no
    // type.
    if (!member(item, "type").is_string() && item.contains("role")) type = "message";
    if (type == "message") {
      add_message(item);
    } else if (type == "reasoning") {
      const Json& sealed = member(item, "encrypted_content");
      if (!sealed.is_string()) return;
      // The signature comes back exactly as it was sealed. Reasoning that holds no readable
      // envelope adds nothing to the conversation.
      if (auto block = read_envelope(sealed.get_ref<const std::string&>())) push("assistant", Json::array({*block}));
    } else if (type == "function_call") {
      const Json& ns = member(item, "namespace");
      auto ns_text = ns.is_string() ? std::optional<std::string_view>(ns.get_ref<const std::string&>()) : std::nullopt;
      // tool_name follows the same rule as convert_tools, so a call in the history carries the
      // name its tool is declared under.
      push("assistant", Json::array({tool_use(item, tool_name(ns_text, text_of(item, "name")), arguments_input(item))}));
    } else if (type == "custom_tool_call") {
      // Free-form input is wrapped as {"input": text}, the shape that custom_schema declares for
      // these tools.
      Json input = {{"input", text_of(item, "input")}};
      push("assistant", Json::array({tool_use(item, sanitize_tool_name(text_of(item, "name"), "tool"), input)}));
    } else if (type == "local_shell_call") {
      Json none;
      Json& action = member(item, "action", none);
      push("assistant", Json::array({tool_use(item, "local_shell", action.is_object() ? std::move(action) : Json::object())}));
    } else if (type == "function_call_output" || type == "custom_tool_call_output" ||
               type == "local_shell_call_output") {
      Json none;
      push("user", Json::array({tool_result(call_id(item), output_content(member(item, "output", none)))}));
    }
  }

  // Every tool call gets its result right after it; stray results become text.
  void pair_tool_results() {
    std::vector<Message> paired;
    paired.reserve(messages.size());
    // Ids called by the assistant turn last added to paired and still unanswered, in call order.
    std::vector<std::string> pending;
    // Answers all waiting calls in a user turn of their own; needed when the history ends on a
    // call.
    auto flush = [&] {
      if (pending.empty()) return;
      Json results = Json::array();
      for (const auto& id : pending) results.push_back(synthetic_result(id));
      paired.push_back({"user", std::move(results)});
      pending.clear();
    };
    for (auto& message : messages) {
      // Most turns are plain user text with no call waiting: kept as they are.
      if (message.role != "assistant" && pending.empty() &&
          std::none_of(message.blocks.begin(), message.blocks.end(),
                       [](const Json& block) { return text_of(block, "type") == "tool_result"; })) {
        add_turn(paired, "user", std::move(message.blocks));
        continue;
      }
      if (message.role == "assistant") {
        flush();
        for (const auto& block : message.blocks) {
          if (text_of(block, "type") == "tool_use" && member(block, "id").is_string()) {
            pending.push_back(block["id"].get<std::string>());
          }
        }
        // The ids were copied into pending above because the blocks leave message here.
        paired.push_back(std::move(message));
        continue;
      }
      Json results = Json::array(), others = Json::array();
      for (auto& block : message.blocks) {
        if (text_of(block, "type") != "tool_result") {
          others.push_back(std::move(block));
          continue;
        }
        auto waiting = std::find(pending.begin(), pending.end(), text_of(block, "tool_use_id"));
        if (waiting != pending.end()) {
          // Only one entry is removed, so a second result with the same id finds nothing waiting,
          // unless the id was called twice, and becomes text.
          pending.erase(waiting);
          results.push_back(std::move(block));
        } else {
          // A tool_result without a matching call would make the request invalid, so its content
          // is kept as plain text, with anything but a string written as JSON.
          const Json& content = member(block, "content");
          others.push_back(text_block("[工具结果]\n" + (content.is_string() ? content.get<std::string>() : json_compact(content))));
        }
      }
      // With calls a and b waiting and a user turn of [text, result b], the turn becomes [result
      // b, synthetic result a, text]. Results must come first, because the Messages API wants them
      // at the start of the turn after the calls.
      for (const auto& id : pending) results.push_back(synthetic_result(id));
      pending.clear();
      for (auto& other : others) results.push_back(std::move(other));
      if (!results.empty()) add_turn(paired, "user", std::move(results));
    }
    flush();
    messages = std::move(paired);
  }

  // The end is handled first, so an empty list gains a turn before front() is read. A lone
  // assistant turn ends up with a user turn on either side.
  void fix_ends() {
    if (messages.empty() || messages.back().role != "user") messages.push_back({"user", Json::array({text_block("继续。")})});
    if (messages.front().role != "user") {
      messages.insert(messages.begin(), Message{"user", Json::array({text_block("（以下是之前的对话）")})});
    }
  }

  // Sets at most three marks: one on the last system block and one in each of the last two
  // messages.
  void add_cache_marks() {
    if (!system_blocks.empty()) mark(system_blocks.back());
    std::size_t from = messages.size() >= 2 ? messages.size() - 2 : 0;
    for (std::size_t i = from; i < messages.size(); ++i) {
      Json& blocks = messages[i].blocks;
      for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        std::string_view type = text_of(*it, "type");
        // The Messages API takes no cache_control on thinking blocks or empty texts, so the search
        // goes back to an earlier block. A message with no other block stays unmarked.
        if (type == "thinking" || type == "redacted_thinking" || (type == "text" && text_of(*it, "text").empty())) {
          continue;
        }
        mark(*it);
        break;
      }
    }
  }

 private:
  // Turns true with the first blocks that reach messages. Until then system and developer texts go
  // to system_blocks; afterwards they stay in their place as user turns. Items that yield no
  // blocks do not count as a start.
  bool conversation_started_ = false;

  void push(const std::string& role, Json blocks) {
    // Upholds the rule that a Message's blocks are not empty.
    if (blocks.empty()) return;
    conversation_started_ = true;
    add_turn(messages, role, std::move(blocks));
  }

  void add_message(Json& item) {
    Json none;
    Json blocks = convert_content_part(member(item, "content", none));
    std::string_view role = text_of(item, "role");
    if (role == "assistant") {
      push("assistant", std::move(blocks));
    } else if ((role == "system" || role == "developer") && !conversation_started_) {
      for (auto& block : blocks) {
        // The system prompt takes only text, so images and documents in these messages are
        // dropped.
        if (text_of(block, "type") == "text") system_blocks.push_back(std::move(block));
      }
    } else {
      push("user", std::move(blocks));
    }
  }

  // Calls and results both get their id here, so a changed id still matches: "call.1" becomes
  // "call_1" on both sides.
  static std::string call_id(const Json& item) { return sanitize_tool_name(text_of(item, "call_id"), "call"); }

  static Json tool_use(const Json& item, std::string name, Json input) {
    return Json{{"type", "tool_use"}, {"id", call_id(item)}, {"name", std::move(name)}, {"input", std::move(input)}};
  }

  // The input of a tool_use must be an object. Missing or blank arguments give {}, and text that
  // does not parse to an object is kept whole: [1] becomes {"_raw":"[1]"}.
  static Json arguments_input(const Json& item) {
    const Json& arguments = member(item, "arguments");
    std::string_view text = arguments.is_string() ? std::string_view(arguments.get_ref<const std::string&>()) : "{}";
    if (is_blank(text)) return Json::object();
    Json parsed = parse_json_limited(text);
    if (parsed.is_object()) return parsed;
    return Json{{"_raw", text}};
  }

  Json output_content(Json& output) {
    // Goes down through wrapping objects to the innermost content, so {"content":{"content":"ok"}}
    // yields "ok". An object without content ends up as compact JSON.
    Json* value = &output;
    while (value->is_object() && value->contains("content")) value = &(*value)["content"];
    if (value->is_null()) return "";
    if (value->is_string()) return std::move(*value);
    if (value->is_array()) {
      Json blocks = convert_content_part(*value);
      return blocks.empty() ? Json("") : blocks;
    }
    return json_compact(*value);
  }

  static void mark(Json& block) { block["cache_control"] = Json{{"type", "ephemeral"}}; }
};

// Unknown values count as no effort at all, and "minimal" is raised to "low".
std::optional<std::string> effort_of(const Json& request) {
  static const auto kPointer = Json::json_pointer("/reasoning/effort");
  if (!request.contains(kPointer) || !request.at(kPointer).is_string()) return std::nullopt;
  const auto& effort = request.at(kPointer).get_ref<const std::string&>();
  if (effort == "low" || effort == "medium" || effort == "high" || effort == "xhigh" || effort == "max") return effort;
  if (effort == "minimal") return "low";
  return std::nullopt;
}

// True for models given a fixed token budget, false for those given adaptive thinking. The match
// runs on a lowercased copy, so "Claude-Sonnet-4-5" is recognised while the name sent on keeps its
// spelling.
bool budget_mode(std::string model) {
  std::transform(model.begin(), model.end(), model.begin(), [](unsigned char c) { return std::tolower(c); });
  return model.starts_with("claude-3") || model.find("-4-5") != std::string::npos ||
         model.find("-4-1") != std::string::npos || model.find("-4-0") != std::string::npos ||
         model == "claude-opus-4" || model == "claude-sonnet-4";
}

std::uint64_t budget_for(std::string_view effort) {
  if (effort == "low") return 2048;
  if (effort == "medium") return 8000;
  if (effort == "high") return 16000;
  return 24000;  // xhigh, max
}

// Both number kinds are checked because the library stores parsed non-negative integers as
// unsigned, while values built from C++ ints are signed. A float such as 1000.0 falls through to
// the default.
std::uint64_t max_tokens_of(const Json& request) {
  const Json& v = member(request, "max_output_tokens");
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > 0) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() > 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return kDefaultMaxTokens;
}

void add_thinking(const Json& request, const std::string& model, std::uint64_t max_tokens, Json& body) {
  auto effort = effort_of(request);
  // These models get thinking even when the request names no effort; the others get it only with
  // one.
  if (!budget_mode(model)) {
    body["thinking"] = Json{{"type", "adaptive"}, {"display", "summarized"}};
    if (effort) body["output_config"] = Json{{"effort", *effort}};
    return;
  }
  if (!effort) return;
  std::uint64_t room = max_tokens >= kMinBudget ? max_tokens - kMinBudget : 0;
  // High effort with max_tokens 8000 leaves room 6976, which becomes the budget. With 1500 the
  // room is 476, so the budget rises to 1024. With 1024 the budget equals the limit, and thinking
  // is left out because it must stay below max_tokens.
  std::uint64_t budget = std::max(kMinBudget, std::min(budget_for(*effort), room));
  if (max_tokens > budget) body["thinking"] = Json{{"type", "enabled"}, {"budget_tokens", budget}};
}

}  // namespace

Result<ConvertedRequest> convert_responses_request(Json request) {
  if (!request.is_object() || !member(request, "model").is_string() || text_of(request, "model").empty()) {
    return fail("没写型号");
  }
  ConvertedRequest out;
  out.model = request["model"].get<std::string>();
  ConvertedTools tools = convert_tools(request);
  out.tool_origins = std::move(tools.origins);
  out.custom_tools = std::move(tools.custom);

  Conversion c;
  Json none;
  Json& instructions = member(request, "instructions", none);
  if (instructions.is_string() && !is_blank(instructions.get_ref<const std::string&>())) {
    c.system_blocks.push_back(text_block(std::move(instructions.get_ref<std::string&>())));
  }
  Json& input = member(request, "input", none);
  if (input.is_string()) {
    Json item = {{"type", "message"}, {"role", "user"}, {"content", std::move(input)}};
    c.convert_item(item);
  } else if (input.is_array()) {
    for (auto& item : input) c.convert_item(item);
  }
  c.pair_tool_results();
  c.fix_ends();
  c.add_cache_marks();

  std::uint64_t max_tokens = max_tokens_of(request);
  Json& body = out.body = Json::object();
  body["model"] = out.model;
  body["max_tokens"] = max_tokens;
  body["stream"] = true;
  if (!c.system_blocks.empty()) body["system"] = std::move(c.system_blocks);
  Json messages = Json::array();
  auto& list = *messages.get_ptr<Json::array_t*>();
  list.reserve(c.messages.size());
  for (auto& m : c.messages) {
    // Appends straight to the object's storage, without the search for an existing key that
    // operator[] makes. That holds only while the keys added here differ.
    Json::object_t::Container& members = *list.emplace_back(Json::object()).get_ptr<Json::object_t*>();
    members.reserve(2);
    members.emplace_back("role", std::move(m.role));
    members.emplace_back("content", std::move(m.blocks));
  }
  body["messages"] = std::move(messages);
  add_thinking(request, out.model, max_tokens, body);
  if (!tools.tools.empty()) {
    body["tools"] = std::move(tools.tools);
    // Set only along with tools, since the API refuses a tool_choice without them.
    body["tool_choice"] = convert_tool_choice(request);
  }
  return out;
}

}  // namespace zevo
