/*
 * Turns Anthropic Messages stream events into Responses API stream frames, appended to a caller's
 * string. Events arrive either as parsed JSON or, for common deltas, through a byte-level reader;
 * both routes meet in one delta handler. A block is opened by its start event, gathers its text,
 * and on stop becomes a finished item that is sent and also kept. The end of the message joins the
 * kept items, token counts and stop reason into one closing frame, while an error ends the stream
 * with a failure frame instead. After either ending, another finish or failure writes nothing.
 */
#include "relay/sse_convert.h"

#include <glib.h>

#include "core/json_limited.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "relay/req_envelope.h"

namespace zevo {
namespace {

// Literals as views: appending a plain literal would measure it on every frame.
using namespace std::string_view_literals;

constexpr std::string_view kRefusalText = "Claude 没有回答这个请求（被它的安全策略挡住了）。换个说法再试，或换一个型号。";
// Number used in the id of the refusal message. Other message ids end in their block's index, so
// this one stays distinct as long as no text block has index 9999.
constexpr std::uint64_t kRefusalIndex = 9999;

// Looks a key up without throwing: a missing key, or a parent that is not an object, gives a
// shared null. Lookups can therefore be nested, as in member(member(event, "delta"),
// "stop_reason"). The reference points into the object passed in, which must outlive it.
const Json& member(const Json& object, const char* key) {
  static const Json null_value;
  if (!object.is_object()) return null_value;
  auto it = object.find(key);
  return it != object.end() ? *it : null_value;
}

// Returns a view into the JSON string, not a copy, so the object must stay alive and unchanged
// while the view is used. A missing value and a value of another type both look like an empty
// string.
std::string_view text_of(const Json& object, const char* key) {
  const Json& v = member(object, key);
  return v.is_string() ? std::string_view(v.get_ref<const std::string&>()) : std::string_view();
}

// Accepts integers of either JSON storage type but no negatives and no floats: 7 gives 7, while -1
// and 7.0 give none.
std::optional<std::uint64_t> whole_number(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    return n >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(n)) : std::nullopt;
  }
  return std::nullopt;
}

// An event without a usable index counts as being about block 0.
std::uint64_t block_index(const Json& event) { return whole_number(member(event, "index")).value_or(0); }

void write_frame(const Json& value, std::string& out) {
  std::string_view type = text_of(value, "type");
  out += "event: ";
  // "message" stands in when the type is missing or not a string; a type that is present but empty
  // is written as it is.
  out += type.empty() && !member(value, "type").is_string() ? "message" : type;
  out += "\ndata: ";
  append_json(out, value);
  out += "\n\n";
}

// The head of a frame about one item's part: event line and
// {"type","item_id","output_index"[,index_key:0] so far; the caller adds its field.
void begin_part_frame(std::string& out, std::string_view type, std::string_view item_id, std::uint64_t output_index,
                      std::string_view index_key) {
  // The type is copied in unescaped, so callers must pass names that need no JSON escaping; the
  // item id is escaped below.
  out += "event: "sv;
  out += type;
  out += "\ndata: {\"type\":\""sv;
  out += type;
  out += "\",\"item_id\":"sv;
  append_json_string(out, item_id);
  out += ",\"output_index\":"sv;
  out += std::to_string(output_index);
  // An empty index_key leaves the field out, as the frames for call arguments need.
  if (!index_key.empty()) {
    out += ",\""sv;
    out += index_key;
    out += "\":0"sv;
  }
}

// The frame of a delta event, written directly: deltas are most of a stream.
// Same bytes as write_frame of {"type","item_id","output_index",[index_key:0,]"delta"}.
void write_delta_frame(std::string& out, std::string_view type, std::string_view item_id, std::uint64_t output_index,
                       std::string_view index_key, std::string_view delta) {
  begin_part_frame(out, type, item_id, output_index, index_key);
  out += ",\"delta\":"sv;
  append_json_string(out, delta);
  out += "}\n\n"sv;
}

// The same for a "…done" frame whose "text" is already JSON text.
void write_text_done_frame(std::string& out, std::string_view type, std::string_view item_id,
                           std::uint64_t output_index, std::string_view index_key, std::string_view text_json) {
  begin_part_frame(out, type, item_id, output_index, index_key);
  out += ",\"text\":"sv;
  out += text_json;
  out += "}\n\n"sv;
}

std::string json_string(std::string_view text) {
  std::string out;
  // Two bytes are for the quotes and an eighth is spare for escapes: 800 bytes of text reserve
  // 902. More escapes than that just make the string grow.
  out.reserve(text.size() + text.size() / 8 + 2);
  append_json_string(out, text);
  return out;
}

Json text_part(std::string_view text) {
  return Json{{"type", "output_text"}, {"text", text}, {"annotations", Json::array()}};
}

}  // namespace

// Reads a delta event without building a JSON tree, by matching the exact key order and spacing of
// the common form. False means the text is not in that form, not that it is invalid. For
// {"type":"content_block_delta","index":2,"delta":{"type":"text_delta","text":"Hi"}} it yields
// index 2, type text_delta and text Hi. On false, event is untouched, though scratch may have been
// overwritten.
bool read_delta_event(std::string_view data, DeltaEvent& event, std::string& scratch) {
  constexpr std::string_view kHead = R"({"type":"content_block_delta","index":)";
  constexpr std::string_view kDelta = R"(,"delta":{"type":")";
  struct Kind {
    std::string_view type, rest;  // rest: from the end of the type's text to the opening quote of its value
  };
  static constexpr Kind kKinds[] = {{"text_delta", R"(","text":")"},
                                    {"thinking_delta", R"(","thinking":")"},
                                    {"signature_delta", R"(","signature":")"},
                                    {"input_json_delta", R"(","partial_json":")"}};
  if (!data.starts_with(kHead)) return false;
  data.remove_prefix(kHead.size());
  std::size_t digits = 0;
  std::uint64_t index = 0;
  while (digits < data.size() && data[digits] >= '0' && data[digits] <= '9') {
    index = index * 10 + static_cast<std::uint64_t>(data[digits] - '0');
    ++digits;
  }
  // Eighteen digits fit in 64 bits; a longer run may have wrapped in the loop above, and its
  // result is thrown away here. A leading zero, as in 07, is not valid JSON.
  if (digits == 0 || digits > 18 || (digits > 1 && data[0] == '0')) return false;
  data.remove_prefix(digits);
  if (!data.starts_with(kDelta)) return false;
  data.remove_prefix(kDelta.size());
  const Kind* kind = nullptr;
  for (const auto& k : kKinds) {
    // Both the type name and the key after it have to match, so a text_delta whose next key is not
    // "text" is refused.
    if (data.starts_with(k.type) && data.substr(k.type.size()).starts_with(k.rest)) kind = &k;
  }
  if (!kind) return false;
  data.remove_prefix(kind->type.size() + kind->rest.size());
  // The value: plain text, or text with the short escapes; anything else is parsed whole.
  std::size_t i = 0;
  bool escaped = false;
  for (; i < data.size() && data[i] != '"'; ++i) {
    auto c = static_cast<unsigned char>(data[i]);
    // JSON forbids raw control characters inside a string.
    if (c < 0x20) return false;
    if (c == '\\') {
      escaped = true;
      // Steps over the escaped character, so that \" does not end the value. If the data stops
      // right after a backslash, i ends beyond the size, which the check after the loop catches.
      ++i;
    }
  }
  if (i >= data.size()) return false;
  std::string_view value = data.substr(0, i);
  std::string_view tail = data.substr(i + 1);
  // One brace closes the delta and one the event. A further field after the value fails here, so
  // it cannot be dropped unnoticed.
  if (!tail.starts_with("}}")) return false;
  for (char c : tail.substr(2)) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  // Without escapes the value stays a view into data and nothing is copied.
  if (escaped) {
    scratch.clear();
    for (std::size_t k = 0; k < value.size(); ++k) {
      if (value[k] != '\\') {
        scratch += value[k];
        continue;
      }
      // Reading one further is within bounds: the scan above consumed each backslash together with
      // the character after it, so value cannot end in a lone backslash.
      switch (value[++k]) {
        case '"': scratch += '"'; break;
        case '\\': scratch += '\\'; break;
        case '/': scratch += '/'; break;
        case 'b': scratch += '\b'; break;
        case 'f': scratch += '\f'; break;
        case 'n': scratch += '\n'; break;
        case 'r': scratch += '\r'; break;
        case 't': scratch += '\t'; break;
        default: return false;  // \u escapes and errors
      }
    }
    value = scratch;
  }
  // The type refers to the static table, but the text refers to data or scratch, so both must stay
  // unchanged until the event has been used.
  event = {index, kind->type, value};
  return true;
}

SseConverter::SseConverter(std::string model, ToolOrigins tool_origins, CustomTools custom_tools,
                           std::string_view id_text)
    : response_id_("resp_" + std::string(id_text)),
      model_(std::move(model)),
      tool_origins_(std::move(tool_origins)),
      custom_tools_(std::move(custom_tools)) {
  // Drops each leading "resp_", including any that id_text brought along: "resp_ab" gives the
  // response id "resp_resp_ab" but the core "ab".
  std::string_view core = response_id_;
  while (core.starts_with("resp_")) core.remove_prefix(5);
  id_core_ = core;
}

// Builds ids such as msg_ab_2 from prefix "msg", core "ab" and n = 2. The result depends on
// nothing else, so the same block gets the same id each time.
std::string SseConverter::item_id(std::string_view prefix, std::uint64_t n) const {
  std::string id(prefix);
  id += '_';
  id += id_core_;
  id += '_';
  id += std::to_string(n);
  return id;
}

// The output list is empty here whatever has been sent; the completed response, which does carry
// its items, is put together in finish.
Json SseConverter::response_object(std::string_view status) const {
  return Json{{"id", response_id_}, {"object", "response"}, {"status", status}, {"model", model_}, {"output", Json::array()}};
}

// Builds the item for a tool call, both when it opens with empty arguments and when it closes with
// the gathered ones. The custom tool lookup comes first, so a name found there is not looked up in
// tool_origins_.
Json SseConverter::call_item(const std::string& id, const std::string& call_id, const std::string& name,
                             const std::string& arguments, std::string_view status) const {
  if (custom_tools_.contains(name)) {
    // A custom tool takes plain text, which arrives wrapped in an object: {"input":"ls"} becomes
    // the input ls. Arguments that do not parse to an object, like the empty ones at the start of
    // a block, give an empty input.
    Json parsed = parse_json_limited(arguments);
    std::string_view input = parsed.is_object() ? text_of(parsed, "input") : std::string_view();
    return Json{{"type", "custom_tool_call"}, {"id", id}, {"status", status}, {"call_id", call_id}, {"name", name},
                {"input", input}};
  }
  Json item = {{"type", "function_call"}, {"id", id}, {"status", status}, {"call_id", call_id}, {"name", name},
               {"arguments", arguments}};
  // The stored pair holds the namespace first and the tool's own name second; together they
  // replace the flat name used in the stream.
  if (auto origin = tool_origins_.find(name); origin != tool_origins_.end()) {
    item["name"] = origin->second.second;
    item["namespace"] = origin->second.first;
  }
  return item;
}

// Not triggered by any event in convert_event, message_start included: the caller has to call it,
// ahead of the first event, for the client to see the response open.
void SseConverter::emit_response_created(std::string& out) const {
  write_frame(Json{{"type", "response.created"}, {"response", response_object("in_progress")}}, out);
}

// Routes one parsed event by its type. Types not listed, and events without one, produce no output
// and change no state.
void SseConverter::convert_event(const Json& event, std::string& out) {
  std::string_view type = text_of(event, "type");
  if (type.empty()) return;
  if (type == "content_block_delta") {
    block_delta(event, out);
  } else if (type == "content_block_start") {
    block_start(event, out);
  } else if (type == "content_block_stop") {
    block_stop(block_index(event), out);
  } else if (type == "message_start") {
    static const auto kUsage = Json::json_pointer("/message/usage");
    // Counts given at the start are kept and may be replaced by those in a later message_delta.
    if (event.contains(kUsage)) map_usage(event.at(kUsage));
  } else if (type == "message_delta") {
    map_usage(member(event, "usage"));
    const Json& reason = member(member(event, "delta"), "stop_reason");
    // Kept for finish, which needs it for the refusal text and the token limit note. A null reason
    // leaves an earlier one in place.
    if (reason.is_string()) stop_reason_ = reason.get<std::string>();
  } else if (type == "message_stop") {
    finish(out);
  } else if (type == "error") {
    fail(event, out);
  }
}

// Opens a block, announces its item and stores it under the stream's index, where deltas and the
// stop event look it up. The output index is a separate count.
void SseConverter::block_start(const Json& event, std::string& out) {
  std::uint64_t index = block_index(event);
  const Json& block = member(event, "content_block");
  std::string_view type = text_of(block, "type");
  OpenBlock open;
  open.output_index = next_output_index_;
  if (type == "text") {
    open.kind = OpenBlock::Kind::text;
    open.item_id = item_id("msg", index);
    open.text = text_of(block, "text");
    write_frame(Json{{"type", "response.output_item.added"},
                     {"output_index", open.output_index},
                     {"item", {{"type", "message"}, {"id", open.item_id}, {"role", "assistant"}, {"status", "in_progress"},
                               {"content", Json::array()}}}},
                out);
    write_frame(Json{{"type", "response.content_part.added"}, {"item_id", open.item_id}, {"output_index", open.output_index},
                     {"content_index", 0}, {"part", text_part("")}},
                out);
    // The part was announced empty, so text that came with the start event is sent as a first
    // delta; otherwise the deltas would not add up to the final text.
    if (!open.text.empty()) {
      write_frame(Json{{"type", "response.output_text.delta"}, {"item_id", open.item_id},
                       {"output_index", open.output_index}, {"content_index", 0}, {"delta", open.text}},
                  out);
    }
  } else if (type == "thinking" || type == "redacted_thinking") {
    open.kind = OpenBlock::Kind::reasoning;
    open.item_id = item_id("rs", index);
    open.text = text_of(block, "thinking");
    open.signature = text_of(block, "signature");
    // Setting the optional, even to an empty string, is what makes close_block choose the redacted
    // envelope.
    if (type == "redacted_thinking") open.redacted = std::string(text_of(block, "data"));
    write_frame(Json{{"type", "response.output_item.added"},
                     {"output_index", open.output_index},
                     {"item", {{"type", "reasoning"}, {"id", open.item_id}, {"summary", Json::array()}}}},
                out);
  } else if (type == "tool_use") {
    open.kind = OpenBlock::Kind::call;
    open.item_id = item_id("fc", index);
    open.call_id = text_of(block, "id");
    open.name = text_of(block, "name");
    write_frame(Json{{"type", "response.output_item.added"},
                     {"output_index", open.output_index},
                     {"item", call_item(open.item_id, open.call_id, open.name, "", "in_progress")}},
                out);
  }
  // A block of kind other takes no output number, so the client sees no gap: text at 0, an unknown
  // type at 1 and a tool call at 2 get output indexes 0, none and 1.
  if (open.kind != OpenBlock::Kind::other) ++next_output_index_;
  blocks_.insert_or_assign(index, std::move(open));
}

// Brings a parsed delta into the same form that read_delta_event produces, picking the text field
// by type. The views point into event, which outlives the call to convert_delta.
void SseConverter::block_delta(const Json& event, std::string& out) {
  const Json& delta = member(event, "delta");
  DeltaEvent d{block_index(event), text_of(delta, "type"), {}};
  if (d.type == "text_delta") {
    d.text = text_of(delta, "text");
  } else if (d.type == "thinking_delta") {
    d.text = text_of(delta, "thinking");
  } else if (d.type == "signature_delta") {
    d.text = text_of(delta, "signature");
  } else if (d.type == "input_json_delta") {
    d.text = text_of(delta, "partial_json");
  } else {
    return;
  }
  convert_delta(d, out);
}

// Adds a delta to its open block and passes it on to the client. A delta for a block that is not
// open, or whose type does not fit the block's kind, is ignored.
void SseConverter::convert_delta(const DeltaEvent& d, std::string& out) {
  auto found = blocks_.find(d.index);
  if (found == blocks_.end()) return;
  OpenBlock& block = found->second;
  std::string_view type = d.type;
  if (type == "text_delta" && block.kind == OpenBlock::Kind::text) {
    std::string_view text = d.text;
    block.text += text;
    write_delta_frame(out, "response.output_text.delta", block.item_id, block.output_index, "content_index", text);
  } else if (type == "thinking_delta" && block.kind == OpenBlock::Kind::reasoning) {
    std::string_view thinking = d.text;
    // An empty piece must not get through: it would announce the summary part and leave the text
    // empty, so the next piece would announce it again.
    if (thinking.empty()) return;
    if (block.text.empty()) {
      write_frame(Json{{"type", "response.reasoning_summary_part.added"}, {"item_id", block.item_id},
                       {"output_index", block.output_index}, {"summary_index", 0},
                       {"part", {{"type", "summary_text"}, {"text", ""}}}},
                  out);
    }
    block.text += thinking;
    write_delta_frame(out, "response.reasoning_summary_text.delta", block.item_id, block.output_index, "summary_index",
                      thinking);
  } else if (type == "signature_delta" && block.kind == OpenBlock::Kind::reasoning) {
    // No frame is sent for a signature; it reaches the client inside the item's encrypted_content
    // when the block closes.
    block.signature += d.text;
  } else if (type == "input_json_delta" && block.kind == OpenBlock::Kind::call) {
    std::string_view partial = d.text;
    if (partial.empty()) return;
    block.arguments += partial;
    // Argument frames have no part index, hence the empty key.
    write_delta_frame(out, "response.function_call_arguments.delta", block.item_id, block.output_index, "", partial);
  }
}

void SseConverter::block_stop(std::uint64_t index, std::string& out) {
  auto found = blocks_.find(index);
  if (found == blocks_.end()) return;
  // Moved out and erased before closing, so a second stop for the same index finds nothing and
  // sends no duplicate done frames.
  OpenBlock block = std::move(found->second);
  blocks_.erase(found);
  close_block(block, out);
}

// The done frames and the final item repeat the block's whole text: it is
// escaped once and that JSON text is copied where it goes.
void SseConverter::close_block(OpenBlock& block, std::string& out) {
  std::string item;
  switch (block.kind) {
    case OpenBlock::Kind::text: {
      std::string text = json_string(block.text);
      write_text_done_frame(out, "response.output_text.done", block.item_id, block.output_index, "content_index", text);
      // Just a size hint: the text plus room for the fixed JSON and the id.
      item.reserve(text.size() + 160);
      item += R"({"type":"message","id":)";
      append_json_string(item, block.item_id);
      item += R"(,"role":"assistant","status":"completed","content":[{"type":"output_text","text":)";
      item += text;
      item += R"(,"annotations":[]}]})";
      // Keeps finish from adding the refusal message; even a text block that closed empty counts.
      has_message_ = true;
      break;
    }
    case OpenBlock::Kind::reasoning: {
      // The envelope packs what came with the block into one string for encrypted_content: the
      // redacted data if there was any, else the thinking text with its signature.
      std::string envelope = block.redacted ? redacted_envelope(*block.redacted) : thinking_envelope(block.text, block.signature);
      // Empty thinking stays a truly empty string here, because json_string would return two
      // quotes and the tests below would then write an empty summary part.
      std::string text = block.text.empty() ? std::string() : json_string(block.text);
      if (!text.empty()) {
        write_text_done_frame(out, "response.reasoning_summary_text.done", block.item_id, block.output_index,
                              "summary_index", text);
      }
      item.reserve(text.size() + envelope.size() + 160);
      item += R"({"type":"reasoning","id":)";
      append_json_string(item, block.item_id);
      item += R"(,"summary":[)";
      if (!text.empty()) {
        item += R"({"type":"summary_text","text":)";
        item += text;
        item += '}';
      }
      item += R"(],"encrypted_content":)";
      append_json_string(item, envelope);
      item += '}';
      break;
    }
    case OpenBlock::Kind::call:
      // A tool called without input may send no argument text; "{}" keeps the final arguments a
      // valid JSON object.
      item = json_compact(call_item(block.item_id, block.call_id, block.name,
                                 is_blank(block.arguments) ? "{}" : block.arguments, "completed"));
      break;
    case OpenBlock::Kind::other:
      return;
  }
  close_item(block.output_index, std::move(item), out);
}

// Sends the finished item and keeps its JSON for the closing response, whose output thus lists
// items in the order they were closed. The item must already be complete JSON, since it is pasted
// in unescaped, and it is moved away only after it has been written.
void SseConverter::close_item(std::uint64_t output_index, std::string item, std::string& out) {
  out += "event: response.output_item.done\ndata: {\"type\":\"response.output_item.done\",\"output_index\":";
  out += std::to_string(output_index);
  out += ",\"item\":";
  out += item;
  out += "}\n\n";
  output_items_.push_back(std::move(item));
}

// Ends the response: closes what is still open, adds a message if a refusal left none, then sends
// the completed frame. A second call, or one after fail, does nothing.
void SseConverter::finish(std::string& out) {
  if (finished_) return;
  // Blocks whose stop event did not arrive are closed with the text they have, so their items
  // still reach the output list built below.
  for (auto& [index, block] : blocks_) close_block(block, out);
  blocks_.clear();
  if (stop_reason_ == "refusal" && !has_message_) {
    // Announced before it is done: clients drop a "done" for an index they never saw added.
    std::string id = item_id("msg", kRefusalIndex);
    // Takes the next free output number, following the blocks already announced.
    std::uint64_t index = next_output_index_++;
    write_frame(Json{{"type", "response.output_item.added"},
                     {"output_index", index},
                     {"item", {{"type", "message"}, {"id", id}, {"role", "assistant"}, {"status", "in_progress"},
                               {"content", Json::array()}}}},
                out);
    close_item(index,
               json_compact(Json{{"type", "message"}, {"id", id}, {"role", "assistant"}, {"status", "completed"},
                              {"content", Json::array({text_part(kRefusalText)})}}),
               out);
    has_message_ = true;
  }
  // The source counts cached input apart from input_tokens, whereas the target's input total
  // includes it. With 10 fresh, 200 read from cache and 30 written to it, input is 240 and
  // cached_tokens 200; 5 output tokens make the total 245.
  std::uint64_t input = input_tokens_ + cache_read_tokens_ + cache_creation_tokens_;
  Json usage = {{"input_tokens", input},
                {"input_tokens_details", {{"cached_tokens", cache_read_tokens_}}},
                {"output_tokens", output_tokens_},
                {"output_tokens_details", {{"reasoning_tokens", 0}}},
                {"total_tokens", input + output_tokens_}};
  std::size_t items_size = 0;
  // One extra byte for each item's comma.
  for (const auto& item : output_items_) items_size += item.size() + 1;
  std::string response;
  response.reserve(items_size + model_.size() + 320);
  response += R"({"id":)";
  append_json_string(response, response_id_);
  response += R"(,"object":"response","status":"completed","model":)";
  append_json_string(response, model_);
  response += R"(,"output":[)";
  for (std::size_t i = 0; i < output_items_.size(); ++i) {
    if (i != 0) response += ',';
    response += output_items_[i];
  }
  response += R"(],"usage":)";
  response += json_compact(usage);
  if (stop_reason_ == "max_tokens") response += R"(,"incomplete_details":{"reason":"max_output_tokens"})";
  response += '}';
  out += "event: response.completed\ndata: {\"type\":\"response.completed\",\"response\":";
  out += response;
  out += "}\n\n";
  output_items_.clear();
  // The response is moved only now, after its text has gone into the frame; completed_ then holds
  // the same JSON that the client received.
  completed_ = std::move(response);
  finished_ = true;
}

void SseConverter::fail(const Json& event, std::string& out) {
  // After the response has ended, a late error changes nothing the client has.
  if (finished_) return;
  static const auto kType = Json::json_pointer("/error/type");
  static const auto kMessage = Json::json_pointer("/error/message");
  // A missing or non-string field falls back to a default, so a malformed error event still yields
  // a full failure frame.
  std::string kind = event.contains(kType) && event.at(kType).is_string() ? event.at(kType).get<std::string>() : "api_error";
  std::string message = event.contains(kMessage) && event.at(kMessage).is_string() ? event.at(kMessage).get<std::string>()
                                                                                   : "Claude 那边出错了";
  Json response = response_object("failed");
  response["error"] = Json{{"code", map_anthropic_error(kind, message)}, {"message", message}};
  // Marks the response as ended, so a message_stop after the error cannot add a completed frame.
  finished_ = true;
  write_frame(Json{{"type", "response.failed"}, {"response", std::move(response)}}, out);
}

void SseConverter::map_usage(const Json& usage) {
  if (!usage.is_object()) return;
  auto take = [&](const char* key, std::uint64_t& field) {
    // A count that is missing or not a whole number keeps its earlier value: a message_delta with
    // just output_tokens leaves the input counts from message_start alone. Counts replace the old
    // value and are not added up.
    if (auto n = whole_number(member(usage, key))) field = *n;
  };
  take("input_tokens", input_tokens_);
  take("cache_read_input_tokens", cache_read_tokens_);
  take("cache_creation_input_tokens", cache_creation_tokens_);
  take("output_tokens", output_tokens_);
}

// Picks the client's error code, looking at the message before the kind because the text can be
// more specific: an invalid_request_error saying "Prompt is too long" becomes
// context_length_exceeded. Kinds not listed, such as the default api_error, end as server_error.
std::string map_anthropic_error(std::string_view kind, std::string_view message) {
  // Lowercasing makes the search ignore case, so new search words must be lower case too. The
  // length is passed because a view need not end in a null byte, and the returned buffer is ours
  // to release with g_free.
  gchar* lowered = g_utf8_strdown(message.data(), static_cast<gssize>(message.size()));
  std::string m = lowered ? lowered : "";
  g_free(lowered);
  auto has = [&](std::string_view needle) { return m.find(needle) != std::string::npos; };
  if (has("prompt is too long") || (has("context") && has("exceed"))) return "context_length_exceeded";
  if (has("insufficient") || has("额度") || has("余额") || has("quota")) return "insufficient_quota";
  if (kind == "invalid_request_error") return "invalid_request_error";
  if (kind == "authentication_error" || kind == "permission_error") return "invalid_api_key";
  if (kind == "overloaded_error") return "server_is_overloaded";
  if (kind == "rate_limit_error") return "rate_limit_exceeded";
  return "server_error";
}

}  // namespace zevo
