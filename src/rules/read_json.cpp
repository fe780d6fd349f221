/*
 * Turns the text of a rules document into a Rules value, or into one error text that says what is
 * wrong and where. It works in two stages: the JSON library's parse events build a tree of nodes,
 * then nested record readers walk the tree and fill the structs. Each reader is given the path of
 * its node and extends it for the children, so a fault deep inside can name its place. Readers
 * report faults by throwing, and read_rules_json turns what reaches it into a failed Result. The
 * tree is used only after the whole text has parsed.
 */
#include "rules/read_json.h"

#include <algorithm>
#include <functional>
#include <limits>

#include <fmt/format.h>

namespace zevo {

namespace {

// A parsed JSON value that keeps every member of an object, repeats included,
// so records can refuse a key given twice while maps keep the last value.
struct Node {
  // Unsigned holds zero and above and Negative holds only values below zero, so read_unsigned can
  // tell the two apart by kind alone.
  enum class Kind { Null, Bool, Unsigned, Negative, Float, String, Array, Object };
  explicit Node(Kind k = Kind::Null) : kind(k) {}
  Kind kind;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double float_value = 0;
  std::string text;
  std::vector<Node> items;       // array items, or object values
  // key() adds a name here and the value that follows adds one item, so index i means the same
  // member in both lists once the object is closed. Arrays leave this empty.
  std::vector<std::string> keys;  // object keys, parallel to items
};

// Counts open objects and arrays: 128 nested levels pass and the next one is refused. This also
// bounds the recursion of to_json, which goes as deep as the tree.
constexpr std::size_t kMaxDepth = 128;

// Builds the tree from parse events with a stack of the containers still open. For {"a":[1]} the
// object is opened, the key a is noted, the list is opened and takes 1; closing the list moves it
// into the object, and closing the object makes it the root. A callback that returns false stops
// the parse.
class TreeBuilder : public nlohmann::json_sax<Json> {
 public:
  Node root;
  std::string error;

  bool null() override { return add(Node{}); }
  bool boolean(bool v) override {
    Node n(Node::Kind::Bool);
    n.boolean = v;
    return add(std::move(n));
  }
  bool number_integer(number_integer_t v) override {
    Node n(Node::Kind::Negative);
    n.negative_value = v;
    // The library sends literals with a minus sign here, so -0 arrives as 0. It is stored as
    // Unsigned to keep Negative strictly below zero.
    if (v >= 0) {
      n.kind = Node::Kind::Unsigned;
      n.unsigned_value = static_cast<std::uint64_t>(v);
    }
    return add(std::move(n));
  }
  bool number_unsigned(number_unsigned_t v) override {
    Node n(Node::Kind::Unsigned);
    n.unsigned_value = v;
    return add(std::move(n));
  }
  // An integer literal too large for 64 bits also arrives here, so 18446744073709551616 is later
  // refused as a floating point value where an integer is wanted.
  bool number_float(number_float_t v, const string_t&) override {
    Node n(Node::Kind::Float);
    n.float_value = v;
    return add(std::move(n));
  }
  bool string(string_t& v) override {
    Node n(Node::Kind::String);
    // The library hands over its own buffer by non-const reference, so the text can be moved out
    // without a copy.
    n.text = std::move(v);
    return add(std::move(n));
  }
  // JSON text has no binary values. A stop here would leave error empty, which read_rules_json
  // reports as "invalid JSON".
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Node::Kind::Object); }
  bool key(string_t& k) override {
    // The object that owns the key is on top of the stack, because start_object ran first and
    // every container inside it has been closed again.
    stack_.back().keys.push_back(std::move(k));
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Node::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string_view what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (what.starts_with('[')) {
      if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    // The view points into the exception's own text, so it is copied before the exception goes
    // away.
    error = std::string(what);
    return false;
  }

 private:
  std::vector<Node> stack_;

  bool open(Node::Kind kind) {
    if (stack_.size() >= kMaxDepth) {
      // Returning false from a callback does not make the library call parse_error, so the text
      // has to be set here.
      error = "recursion limit exceeded";
      return false;
    }
    stack_.emplace_back(kind);
    return true;
  }
  bool close() {
    // The node is moved out before the pop destroys its slot. After the pop the parent is on top,
    // and add puts the finished node there.
    Node done = std::move(stack_.back());
    stack_.pop_back();
    return add(std::move(done));
  }
  bool add(Node n) {
    // With no container open this is the outermost value, either a plain scalar or the last
    // container to close.
    if (stack_.empty()) {
      root = std::move(n);
    } else {
      stack_.back().items.push_back(std::move(n));
    }
    return true;
  }
};

// Carries a reader's fault up through the nested calls. It does not derive from std::exception, so
// a handler has to name this type to catch it.
struct ReadError {
  std::string text;
};

[[noreturn]] void fail_at(const std::string& path, std::string text) {
  // Gives texts such as "missing field `id` at tools[0]". The top record has an empty path and
  // gets no suffix.
  if (!path.empty()) text += " at " + path;
  throw ReadError{std::move(text)};
}

std::string describe(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return fmt::format("boolean `{}`", n.boolean);
    case Node::Kind::Unsigned: return fmt::format("integer `{}`", n.unsigned_value);
    case Node::Kind::Negative: return fmt::format("integer `{}`", n.negative_value);
    case Node::Kind::Float: return fmt::format("floating point `{}`", n.float_value);
    // The debug format adds quotes and escapes, so a line break or a quote in the text stays
    // visible in a one-line message.
    case Node::Kind::String: return fmt::format("string {:?}", n.text);
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Object: return "map";
  }
  return "value";
}

[[noreturn]] void wrong_type(const Node& n, const std::string& path, std::string_view expected) {
  fail_at(path, fmt::format("invalid type: {}, expected {}", describe(n), expected));
}

std::string child(const std::string& path, std::string_view key) {
  // The empty path of the top record adds no leading dot: "tools" first, then with item and child
  // "tools[0]" and "tools[0].id".
  return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

std::string item(const std::string& path, std::size_t i) {
  return fmt::format("{}[{}]", path, i);
}

std::string read_text(const Node& n, const std::string& path) {
  if (n.kind != Node::Kind::String) wrong_type(n, path, "a string");
  return n.text;
}

bool read_flag(const Node& n, const std::string& path) {
  if (n.kind != Node::Kind::Bool) wrong_type(n, path, "a boolean");
  return n.boolean;
}

std::uint64_t read_unsigned(const Node& n, const std::string& path, std::uint64_t max, std::string_view width) {
  // A negative number is an integer of the wrong range, so it gets "invalid value"; a text or a
  // float such as 1.0 gets "invalid type" from the next check.
  if (n.kind == Node::Kind::Negative) fail_at(path, fmt::format("invalid value: integer `{}`, expected {}", n.negative_value, width));
  if (n.kind != Node::Kind::Unsigned) wrong_type(n, path, width);
  // The bound itself is allowed: with the u32 limit 4294967295 passes and 4294967296 is refused.
  // The width is only the label shown in the message.
  if (n.unsigned_value > max) fail_at(path, fmt::format("invalid value: integer `{}`, expected {}", n.unsigned_value, width));
  return n.unsigned_value;
}

template <class T, class F>
std::optional<T> nullable(const Node& n, const std::string& path, F read) {
  // Null gives an empty optional; anything else must satisfy read. Fields read without this
  // wrapper, such as "tools" in Pause, refuse null as a wrong type.
  if (n.kind == Node::Kind::Null) return std::nullopt;
  return read(n, path);
}

template <class F>
auto read_list(const Node& n, const std::string& path, F read) {
  if (n.kind != Node::Kind::Array) wrong_type(n, path, "a sequence");
  // The element type is whatever read returns, so one template serves texts and records alike.
  // Order is kept, an empty list is accepted, and the first bad item ends the read.
  std::vector<decltype(read(n, path))> out;
  for (std::size_t i = 0; i < n.items.size(); ++i) out.push_back(read(n.items[i], item(path, i)));
  return out;
}

std::vector<std::string> read_texts(const Node& n, const std::string& path) {
  return read_list(n, path, read_text);
}

// A map from names to texts; a name given twice keeps its last value.
std::map<std::string, std::string> read_text_map(const Node& n, const std::string& path) {
  if (n.kind != Node::Kind::Object) wrong_type(n, path, "a map");
  std::map<std::string, std::string> out;
  // Each value is checked, also one that a repeat later replaces, so a number under a repeated
  // name still fails.
  for (std::size_t i = 0; i < n.keys.size(); ++i) out[n.keys[i]] = read_text(n.items[i], child(path, n.keys[i]));
  return out;
}

// Converts a subtree back to the library's type for op values, whose shape is not fixed by a
// record. Number kinds carry over, so an unsigned value reaches to_toml as unsigned.
Json to_json(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null: return nullptr;
    case Node::Kind::Bool: return n.boolean;
    case Node::Kind::Unsigned: return n.unsigned_value;
    case Node::Kind::Negative: return n.negative_value;
    case Node::Kind::Float: return n.float_value;
    case Node::Kind::String: return n.text;
    case Node::Kind::Array: {
      Json out = Json::array();
      for (const auto& i : n.items) out.push_back(to_json(i));
      return out;
    }
    case Node::Kind::Object: {
      // A repeated key keeps its first place and its last value.
      Json out = Json::object();
      for (std::size_t i = 0; i < n.keys.size(); ++i) out[n.keys[i]] = to_json(n.items[i]);
      return out;
    }
  }
  return nullptr;
}

// One allowed key of a record. The read callback stores the value through captured references to
// the caller's local struct; that holds because read_record runs the callbacks before it returns.
struct Field {
  std::string_view key;
  bool required;
  std::function<void(const Node&, const std::string&)> read;
};

// Reads a record: keys in the order written, each declared and given once;
// then every required key must have been seen.
void read_record(const Node& n, const std::string& path, std::string_view record, const std::vector<Field>& fields) {
  if (n.kind != Node::Kind::Object) wrong_type(n, path, fmt::format("struct {}", record));
  // Parallel to fields, not to the keys in the text.
  std::vector<bool> seen(fields.size(), false);
  for (std::size_t i = 0; i < n.keys.size(); ++i) {
    const std::string& key = n.keys[i];
    const auto it = std::ranges::find(fields, key, &Field::key);
    if (it == fields.end()) {
      std::string names;
      for (const auto& f : fields) names += fmt::format("{}`{}`", names.empty() ? "" : ", ", f.key);
      // Names the faulty key and every allowed one, for example "unknown field `x`, expected one
      // of `url`, `code`, `name`". The path is that of the record, not of the key.
      fail_at(path, fmt::format("unknown field `{}`, expected one of {}", key, names));
    }
    const auto index = static_cast<std::size_t>(it - fields.begin());
    // Checked before the callback runs, so the second value is not read and cannot replace the
    // first.
    if (seen[index]) fail_at(path, fmt::format("duplicate field `{}`", key));
    seen[index] = true;
    // Values are read as they are met, so the first fault in written order is the one reported,
    // and a bad value wins over a missing key.
    it->read(n.items[i], child(path, key));
  }
  // An absent optional key never runs its callback, so the struct keeps the value it was created
  // with.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) fail_at(path, fmt::format("missing field `{}`", fields[i].key));
  }
}

template <class E>
E read_word(const Node& n, const std::string& path, std::initializer_list<std::pair<std::string_view, E>> words) {
  const std::string text = read_text(n, path);
  for (const auto& [word, value] : words) {
    // The match is exact and case counts: "TOML" is not "toml".
    if (word == text) return value;
  }
  std::string expected;
  // Builds the list of choices for the message, as in "`toml` or `json`".
  for (const auto& [word, value] : words) expected += fmt::format("{}`{}`", expected.empty() ? "" : " or ", word);
  fail_at(path, fmt::format("unknown variant `{}`, expected {}", text, expected));
}

AppRule read_app(const Node& n, const std::string& path) {
  AppRule r;
  // An empty object is accepted, as the only key is optional.
  read_record(n, path, "AppRule", {{"min", false, [&](const Node& v, const std::string& p) { r.min = nullable<std::string>(v, p, read_text); }}});
  return r;
}

Pause read_pause(const Node& n, const std::string& path) {
  Pause r;
  // A message must be given; the list of tools may be left out, but null in its place is refused.
  read_record(n, path, "Pause",
              {{"message", true, [&](const Node& v, const std::string& p) { r.message = read_text(v, p); }},
               {"tools", false, [&](const Node& v, const std::string& p) { r.tools = read_texts(v, p); }}});
  return r;
}

ErrorRule read_error_rule(const Node& n, const std::string& path) {
  ErrorRule r;
  // Both keys are required, though an empty "match" list still passes.
  read_record(n, path, "ErrorRule",
              {{"match", true, [&](const Node& v, const std::string& p) { r.match = read_texts(v, p); }},
               {"means", true, [&](const Node& v, const std::string& p) { r.means = read_text(v, p); }}});
  return r;
}

Find read_find(const Node& n, const std::string& path) {
  Find r;
  read_record(
      n, path, "Find",
      {{"mac", false,
        [&](const Node& v, const std::string& p) {
          // Each platform may be absent or null, but once an object is given its single key is
          // required. The inner reader fills its own struct and returns it, so nothing reaches r
          // until that struct is complete.
          r.mac = nullable<FindMac>(v, p, [](const Node& m, const std::string& mp) {
            FindMac f;
            read_record(m, mp, "FindMac", {{"bundle_id", true, [&](const Node& x, const std::string& xp) { f.bundle_id = read_text(x, xp); }}});
            return f;
          });
        }},
       {"win", false, [&](const Node& v, const std::string& p) {
          r.win = nullable<FindWin>(v, p, [](const Node& w, const std::string& wp) {
            FindWin f;
            read_record(w, wp, "FindWin", {{"package", true, [&](const Node& x, const std::string& xp) { f.package = read_text(x, xp); }}});
            return f;
          });
        }}});
  return r;
}

Src read_src(const Node& n, const std::string& path) {
  Src r;
  read_record(n, path, "Src",
              {{"url", true, [&](const Node& v, const std::string& p) { r.url = read_text(v, p); }},
               {"size", false,
                [&](const Node& v, const std::string& p) {
                  r.size = nullable<std::uint64_t>(v, p, [](const Node& x, const std::string& xp) {
                    // The limit is the full 64-bit range, so only negative numbers, floats and
                    // other types are refused here.
                    return read_unsigned(x, xp, std::numeric_limits<std::uint64_t>::max(), "u64");
                  });
                }},
               {"sha256", false, [&](const Node& v, const std::string& p) { r.sha256 = nullable<std::string>(v, p, read_text); }}});
  return r;
}

// null, one source, or a list of sources; any fault inside gives one fixed text.
OneOrMany<Src> read_sources(const Node& n, const std::string& path) {
  // The handler drops the inner error together with its deeper path: a missing url in the second
  // source of "mac" is reported at "mac" with the fixed text. A string, number or boolean matches
  // none of the cases and falls through to the same error.
  try {
    if (n.kind == Node::Kind::Null) return {};
    if (n.kind == Node::Kind::Object) return {read_src(n, path)};
    if (n.kind == Node::Kind::Array) return read_list(n, path, read_src);
  } catch (const ReadError&) {
  }
  fail_at(path, "data did not match any variant of untagged enum OneOrMany");
}

Pan read_pan(const Node& n, const std::string& path) {
  Pan r;
  // Only the url is required; null for the code or the name counts as none.
  read_record(n, path, "Pan",
              {{"url", true, [&](const Node& v, const std::string& p) { r.url = read_text(v, p); }},
               {"code", false, [&](const Node& v, const std::string& p) { r.code = nullable<std::string>(v, p, read_text); }},
               {"name", false, [&](const Node& v, const std::string& p) { r.name = nullable<std::string>(v, p, read_text); }}});
  return r;
}

Download read_download(const Node& n, const std::string& path) {
  Download r;
  // The sources for "mac" and "win" need no nullable wrapper because read_sources takes null
  // itself. The two flags do refuse null.
  read_record(n, path, "Download",
              {{"mac", false, [&](const Node& v, const std::string& p) { r.mac = read_sources(v, p); }},
               {"win", false, [&](const Node& v, const std::string& p) { r.win = read_sources(v, p); }},
               {"pan", false, [&](const Node& v, const std::string& p) { r.pan = nullable<Pan>(v, p, read_pan); }},
               {"fallback_official", false, [&](const Node& v, const std::string& p) { r.fallback_official = read_flag(v, p); }},
               {"prefetch", false, [&](const Node& v, const std::string& p) { r.prefetch = read_flag(v, p); }}});
  return r;
}

Choices read_choices(const Node& n, const std::string& path) {
  Choices r;
  // The inner records write straight into r.model and r.effort, so a key left out keeps that
  // struct's starting value. Null for "model" or "effort" is refused, since read_record wants an
  // object.
  read_record(
      n, path, "Choices",
      {{"model", false,
        [&](const Node& v, const std::string& p) {
          read_record(v, p, "ModelChoice",
                      {{"default", false, [&](const Node& x, const std::string& xp) { r.model.default_model = read_text(x, xp); }},
                       {"tiers", false, [&](const Node& x, const std::string& xp) { r.model.tiers = read_text_map(x, xp); }}});
        }},
       {"effort", false, [&](const Node& v, const std::string& p) {
          read_record(v, p, "EffortChoice",
                      {{"default", false, [&](const Node& x, const std::string& xp) { r.effort.default_effort = read_text(x, xp); }},
                       {"allowed", false, [&](const Node& x, const std::string& xp) { r.effort.allowed = read_texts(x, xp); }}});
        }}});
  return r;
}

Op read_op(const Node& n, const std::string& path) {
  Op r;
  // All four keys are optional, so an op with none or several of the action keys still passes this
  // reader. apply_op later asks op_kind which action applies and fails the op if there is no
  // answer.
  read_record(n, path, "Op",
              {{"set", false, [&](const Node& v, const std::string& p) { r.set = nullable<std::string>(v, p, read_text); }},
               {"replace_table", false, [&](const Node& v, const std::string& p) { r.replace_table = nullable<std::string>(v, p, read_text); }},
               {"remove", false, [&](const Node& v, const std::string& p) { r.remove = nullable<std::string>(v, p, read_text); }},
               {"to", false, [&](const Node& v, const std::string&) {
                  // A null here leaves "to" absent, so apply_op skips such a set instead of
                  // writing null. Nulls nested inside an object or list are kept.
                  if (v.kind != Node::Kind::Null) r.to = to_json(v);
                }}});
  return r;
}

FileRule read_file_rule(const Node& n, const std::string& path) {
  FileRule r;
  // The list of ops must be given but may be empty. Its order matters, as the ops are applied one
  // after another to the same document.
  read_record(n, path, "FileRule",
              {{"path", true, [&](const Node& v, const std::string& p) { r.path = read_text(v, p); }},
               {"type", true, [&](const Node& v, const std::string& p) {
                  r.type = read_word<FileKind>(v, p, {{"toml", FileKind::Toml}, {"json", FileKind::Json}});
                }},
               {"ops", true, [&](const Node& v, const std::string& p) { r.ops = read_list(v, p, read_op); }}});
  return r;
}

Variant read_variant(const Node& n, const std::string& path) {
  Variant r;
  // Without "when" the conditions keep their starting values, while "files" and "test" must be
  // present, the latter with both of its keys.
  read_record(
      n, path, "Variant",
      {{"when", false,
        [&](const Node& v, const std::string& p) {
          read_record(v, p, "When",
                      {{"tool_version", false, [&](const Node& x, const std::string& xp) { r.when.tool_version = nullable<std::string>(x, xp, read_text); }},
                       {"os", false, [&](const Node& x, const std::string& xp) { r.when.os = nullable<std::string>(x, xp, read_text); }},
                       {"model", false, [&](const Node& x, const std::string& xp) { r.when.model = nullable<std::string>(x, xp, read_text); }}});
        }},
       {"files", true, [&](const Node& v, const std::string& p) { r.files = read_list(v, p, read_file_rule); }},
       {"test", true, [&](const Node& v, const std::string& p) {
          read_record(v, p, "TestRule",
                      {{"kind", true, [&](const Node& x, const std::string& xp) {
                          r.test.kind = read_word<TestKind>(x, xp, {{"responses", TestKind::Responses}, {"messages", TestKind::Messages}});
                        }},
                       {"model", true, [&](const Node& x, const std::string& xp) { r.test.model = read_text(x, xp); }}});
        }}});
  return r;
}

Tool read_tool(const Node& n, const std::string& path) {
  Tool r;
  // Null is accepted for "download" but not for "find" or "choices". The variants must be given,
  // in an order that is kept, and an empty list passes.
  read_record(n, path, "Tool",
              {{"id", true, [&](const Node& v, const std::string& p) { r.id = read_text(v, p); }},
               {"name", true, [&](const Node& v, const std::string& p) { r.name = read_text(v, p); }},
               {"enabled", false, [&](const Node& v, const std::string& p) { r.enabled = read_flag(v, p); }},
               {"find", false, [&](const Node& v, const std::string& p) { r.find = read_find(v, p); }},
               {"download", false, [&](const Node& v, const std::string& p) { r.download = nullable<Download>(v, p, read_download); }},
               {"choices", false, [&](const Node& v, const std::string& p) { r.choices = read_choices(v, p); }},
               {"variants", true, [&](const Node& v, const std::string& p) { r.variants = read_list(v, p, read_variant); }}});
  return r;
}

Rules read_top(const Node& n) {
  Rules r;
  // The empty path makes faults in the top record carry no place, while those further down start
  // at a key name such as "endpoints".
  read_record(n, "", "Rules",
              {{"format", true, [&](const Node& v, const std::string& p) {
                  // The cast cannot drop bits, as read_unsigned has already refused anything above
                  // the u32 limit; 4294967296 gives an error and not 0.
                  r.format = static_cast<std::uint32_t>(read_unsigned(v, p, std::numeric_limits<std::uint32_t>::max(), "u32"));
                }},
               {"version", true, [&](const Node& v, const std::string& p) {
                  r.version = read_unsigned(v, p, std::numeric_limits<std::uint64_t>::max(), "u64");
                }},
               {"published", false, [&](const Node& v, const std::string& p) { r.published = nullable<std::string>(v, p, read_text); }},
               {"app", false, [&](const Node& v, const std::string& p) { r.app = read_app(v, p); }},
               {"pause", false, [&](const Node& v, const std::string& p) { r.pause = nullable<Pause>(v, p, read_pause); }},
               {"endpoints", true, [&](const Node& v, const std::string& p) { r.endpoints = read_text_map(v, p); }},
               {"errors", false, [&](const Node& v, const std::string& p) { r.errors = read_list(v, p, read_error_rule); }},
               {"tools", true, [&](const Node& v, const std::string& p) { r.tools = read_list(v, p, read_tool); }}});
  return r;
}

}  // namespace

Result<Rules> read_rules_json(std::string_view text) {
  TreeBuilder builder;
  bool parsed = false;
  try {
    // The last argument asks for a strict parse, so anything but white space after the first value
    // is an error.
    parsed = Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  // The root is filled only once the outermost value is complete, so a stopped parse must not go
  // on to read_top. An empty error means a callback stopped the parse without leaving a text.
  if (!parsed) return fail(builder.error.empty() ? "invalid JSON" : builder.error);
  try {
    // The reader's first fault ends the whole read, so the caller gets either a complete Rules
    // value or one error, not a partly filled struct.
    return read_top(builder.root);
  } catch (const ReadError& e) {
    return fail(e.text);
  }
}

}  // namespace zevo
