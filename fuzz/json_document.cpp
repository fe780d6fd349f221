// The tools' JSON (and TOML) settings files: the fast JSON reader and writer
// must agree with the library's, the JSON reader's answer must render and
// read back the same, and the patch engine, given the built-in
// rules' edits over any existing file, either writes files that read back
// or refuses and leaves every file byte for byte as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/json_doc.h"
#include "core/json_limited.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "fuzz/fuzz_input.h"
#include "rules/builtin.h"
#include "rules/parse.h"
#include "rules/patch.h"
#include "testing/temp_dir.h"
#include "toml/document.h"

namespace {

namespace fs = std::filesystem;
using zevo::testing::read_file;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

void check_against_library(std::string_view text) {
  if (zevo::json_too_deep_at(text)) return;  // the library has no depth limit
  zevo::Json ours = zevo::read_json(text, zevo::kJsonDepthLimit);
  zevo::Json theirs = zevo::Json::parse(text, nullptr, false);
  if (ours.is_discarded() != theirs.is_discarded()) fail("the fast reader and the library disagree on taking a text");
  if (theirs.is_discarded()) return;
  std::string text_of_theirs = theirs.dump(-1, ' ', false, zevo::Json::error_handler_t::replace);
  if (ours.dump(-1, ' ', false, zevo::Json::error_handler_t::replace) != text_of_theirs || !(ours == theirs)) {
    fail("the fast reader builds another value than the library");
  }
  if (zevo::json_compact(theirs) != text_of_theirs) fail("the fast writer writes other text than the library");
}

void check_reader(std::string_view text) {
  auto value = zevo::parse_json_document(text);
  if (!value) return;
  std::string rendered = zevo::render_json_document(*value);
  auto again = zevo::parse_json_document(rendered);
  if (!again) fail("a rendered document does not read back: " + again.error());
  if (!zevo::json_same(*value, *again)) fail("a rendered document reads back different");
}

struct Patcher {
  zevo::Rules rules = *zevo::parse_rules(zevo::builtin_rules_text(), false);
  std::vector<const zevo::Variant*> variants;
  zevo::testing::TempDir dir;
  zevo::PlaceholderValues values{"sk-fuzz", "claude-sonnet-4-6", "high", "claude-opus-4-1", "claude-sonnet-4-6",
                                 "claude-haiku-4-5", "http://127.0.0.1:15721/fuzz/v1"};
  Patcher() {
    for (const auto& tool : rules.tools)
      for (const auto& variant : tool.variants)
        if (!variant.files.empty()) variants.push_back(&variant);
    if (variants.empty()) fail("the built-in rules edit no file");
  }
  fs::path real_path(const std::string& path) const {
    for (std::string_view home : {"{codex_home}/", "{claude_home}/"})
      if (path.starts_with(home)) return dir.path() / home.substr(1, home.size() - 3) / path.substr(home.size());
    return path;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Patcher patcher;
  zevo::fuzz::Input in(data, size);
  const zevo::Variant& variant = *patcher.variants[in.below(patcher.variants.size())];
  std::string_view text = in.rest();
  check_against_library(text);
  check_reader(text);

  fs::remove_all(patcher.dir.path() / "codex_home");
  fs::remove_all(patcher.dir.path() / "claude_home");
  for (const auto& file : variant.files) zevo::testing::write_file(patcher.real_path(file.path), text);
  auto written = zevo::apply_file_rules(patcher.rules.endpoints, variant.files, patcher.dir.path() / "codex_home",
                                        patcher.dir.path() / "claude_home", patcher.values);
  for (const auto& file : variant.files) {
    std::string now = read_file(patcher.real_path(file.path));
    if (!written) {
      if (now != text) fail("a refused patch changed " + file.path + ": " + written.error());
    } else if (file.type == zevo::FileKind::Json) {
      if (auto back = zevo::parse_json_document(now); !back) fail("a patched JSON file does not read: " + back.error());
    } else if (auto valid = zevo::toml::validate(now); !valid) {
      fail("a patched TOML file does not read: " + valid.error());
    }
  }
  return 0;
}
