// Every reader of JSON from outside the app answers a document nested too
// deeply, or holding a number out of range, with its own refusal.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "claude/state.h"
#include "claude_desktop/state.h"
#include "core/json_limited.h"
#include "modelstatus/status_lite.h"
#include "relay/settings.h"
#include "rules/config_document.h"
#include "testing/temp_dir.h"
#include "updater/update_document.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;

struct Reader {
  std::string name;
  // The test drops this text's opening brace and puts a member in front of the rest, so it must
  // hold one member at least: an empty object would leave a trailing comma, which is refused for
  // its own sake.
  std::string valid;    // a JSON object the reader takes
  std::string refusal;  // how its answer to a bad document begins
  // Runs the reader on a text and gives its error, or a word for success that does not begin with
  // `refusal`.
  std::function<std::string(const std::string&)> answer;
};

std::string error_or(const auto& result, std::string ok) { return result ? ok : result.error(); }

TEST(OutsideJson, EachReaderRefusesDeepNestingAndNumbersOutOfRange) {
  testing::TempDir dir;
  // Turns a reader of paths into a reader of text by writing the text to `name` first. The
  // returned closure outlives this call, so it copies `name` and `read`; it refers to `dir`, which
  // must outlive `readers`.
  auto in_file = [&](std::string name, auto read) {
    return [&dir, name, read](const std::string& text) {
      testing::write_file(dir / name, text);
      return read(dir / name);
    };
  };
  UpdaterConfig update;
  update.current_version = "0.3.0";
  const std::vector<Reader> readers = {
      {"Claude Code settings", R"({"model": "m"})", "settings.json 已损坏，无法读取：第 1 行",
       in_file("settings.json", [](const fs::path& p) { return error_or(read_json_config_file(p), "read"); })},
      {"config rules", R"({"env": {}})", (dir / "c.json").string() + " 格式有问题：第 1 行",
       in_file("c.json", [](const fs::path& p) { return error_or(read_config_document(p, FileKind::Json), "read"); })},
      {"Claude desktop settings", R"({"a": 1})", "d.json 已损坏，无法读取",
       in_file("d.json", [](const fs::path& p) { return error_or(read_json_settings_file(p), "read"); })},
      {"relay settings", R"({"port": 4000, "token": "0123456789abcdef"})", "refused",
       [](const std::string& t) { return parse_relay_json(t) ? "read" : "refused"; }},
      {"update document", R"({"version": "0.2.0"})", "更新清单格式不对",
       [&](const std::string& t) { return error_or(read_update_document(t, update), "read"); }},
      {"model status", R"({"schema": 1, "models": []})", "refused",
       [](const std::string& t) { return parse_status_lite(t, 0) ? "read" : "refused"; }},
  };
  // The brackets balance, so this is well-formed JSON and only its depth can be the reason for a
  // refusal.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const auto& r : readers) {
    SCOPED_TRACE(r.name);
    // With "1e999", {"a": 1} becomes {"zz": 1e999, "a": 1}.
    auto with = [&](const std::string& member) { return "{\"zz\": " + member + ", " + r.valid.substr(1); };
    // The untouched document must pass first; otherwise the refusals below would not show that the
    // added member caused them.
    EXPECT_FALSE(r.answer(r.valid).starts_with(r.refusal)) << r.answer(r.valid);
    EXPECT_TRUE(r.answer(with(deep)).starts_with(r.refusal)) << r.answer(with(deep));
    // 1e999 is valid JSON grammar but lies beyond the largest double, about 1.8e308.
    EXPECT_TRUE(r.answer(with("1e999")).starts_with(r.refusal)) << r.answer(with("1e999"));
  }
}

}  // namespace
}  // namespace zevo
