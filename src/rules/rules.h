// The rules document: what the service tells the app about its endpoints,
// error texts, pauses and, per tool, installers, model choices and the edits
// ("variants") that point the tool at the service. Plain data; parse_rules
// (rules/parse.h) is the only way to make one, load_rules (rules/load.h) hands
// out the copy in force.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.h"

namespace zevo {

struct AppRule {
  std::optional<std::string> min;  // oldest app version still served, dotted
};

struct Pause {
  std::string message;
  std::vector<std::string> tools;  // empty: every tool
};

struct ErrorRule {
  std::vector<std::string> match;  // fragments, compared in lower case
  std::string means;               // "no_balance", "key_invalid", "server", "no_model", "offline"
};

struct FindMac {
  std::string bundle_id;
};

struct FindWin {
  std::string package;
};

struct Find {
  std::optional<FindMac> mac;
  std::optional<FindWin> win;
};

struct Src {
  std::string url;
  std::optional<std::uint64_t> size;
  std::optional<std::string> sha256;  // 64 hex digits, either case
};

// A source list as the document may write it: null, one source, or a list.
template <class T>
using OneOrMany = std::vector<T>;

struct Pan {
  std::string url;
  std::optional<std::string> code;
  std::optional<std::string> name;
};

struct Download {
  OneOrMany<Src> mac;  // most preferred first
  OneOrMany<Src> win;
  std::optional<Pan> pan;
  bool fallback_official = true;
  bool prefetch = false;
};

struct ModelChoice {
  std::string default_model;                // empty: no default
  std::map<std::string, std::string> tiers;  // "opus", "sonnet", "haiku" ("fable")
};

struct EffortChoice {
  std::string default_effort;  // empty: no default
  std::vector<std::string> allowed;
};

struct Choices {
  ModelChoice model;
  EffortChoice effort;
};

// Every condition present must hold.
struct When {
  std::optional<std::string> tool_version;  // ">=1.2" and the like
  std::optional<std::string> os;            // "mac" or "win"
  std::optional<std::string> model;         // only "claude"
};

enum class TestKind { Responses, Messages };

struct TestRule {
  TestKind kind = TestKind::Responses;
  std::string model;  // "{model}" or a fixed model name
};

enum class FileKind { Toml, Json };

// One edit: exactly one of set, replace_table and remove (checked by parse_rules).
struct Op {
  std::optional<std::string> set;
  std::optional<std::string> replace_table;
  std::optional<std::string> remove;
  std::optional<Json> to;  // a JSON null is held as none
};

struct FileRule {
  std::string path;  // "{codex_home}/config.toml" or "{claude_home}/settings.json"
  FileKind type = FileKind::Json;
  std::vector<Op> ops;
};

struct Variant {
  When when;
  std::vector<FileRule> files;
  TestRule test;
};

struct Tool {
  std::string id;  // "codex", "claude_code", "claude_desktop"
  std::string name;
  bool enabled = true;
  Find find;
  std::optional<Download> download;
  Choices choices;
  std::vector<Variant> variants;
};

struct Rules {
  std::uint32_t format = 0;
  std::uint64_t version = 0;
  std::optional<std::string> published;
  AppRule app;
  std::optional<Pause> pause;
  std::map<std::string, std::string> endpoints;  // "openai", "anthropic"; byte order of names
  std::vector<ErrorRule> errors;
  std::vector<Tool> tools;
};

// Where the rules in force came from.
enum class RulesSource { BuiltIn, Cached, Downloaded, DevFile };

// The rules in force with their source (AppState::rules_slot).
struct LoadedRules {
  Rules rules;
  RulesSource source = RulesSource::BuiltIn;
};

}  // namespace zevo
