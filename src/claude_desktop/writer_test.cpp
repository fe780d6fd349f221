/*
 * Runs the desktop writer against the fixture's folders and compares what it leaves on disk, in
 * places down to the exact text. Cases seed the library with write_file, call the writer, often
 * through the fixture's write() with its default key, model and URL, and then read the entry file
 * and _meta.json back. The fresh case also passes the result to read_claude_desktop_state, so
 * writer and reader must agree on what counts as our entry.
 */
#include "claude_desktop/writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "claude_desktop/state.h"
#include "testing/desktop_home.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::file_mode;
using testing::read_file;
using testing::write_file;

const std::string kOwnFile = std::string(kOwnEntryId) + ".json";

struct DesktopWriter : testing::DesktopHomeTest {
  // The default URL ends in a slash that the entry text expected in FreshLibrary lacks, so a plain
  // write() also covers the trimming of the URL.
  Status write(std::string_view key = "sk-1", std::vector<std::string> models = {"claude-a"},
               std::string_view url = "https://zevoapi.com/") {
    return write_claude_desktop_entry(desktop_home_, url, key, models);
  }
};

TEST_F(DesktopWriter, FreshLibrary) {
  ASSERT_TRUE(write());
  // Comparing the whole text pins field order, two-space indent and final newline, so reordering
  // fields in the writer fails here even when the JSON means the same.
  EXPECT_EQ(read_file(lib(kOwnFile)),
            "{\n  \"inferenceProvider\": \"gateway\",\n  \"inferenceGatewayBaseUrl\": \"https://zevoapi.com\",\n"
            "  \"inferenceGatewayApiKey\": \"sk-1\",\n  \"inferenceGatewayAuthScheme\": \"bearer\",\n"
            "  \"inferenceModels\": [\n    \"claude-a\"\n  ],\n  \"deploymentMode\": \"3p\"\n}\n");
  EXPECT_EQ(read_file(lib("_meta.json")), fmt::format("{{\n  \"entries\": [\n    {{\n      \"id\": \"{}\",\n"
                                                      "      \"name\": \"Zevo\"\n    }}\n  ],\n"
                                                      "  \"appliedId\": \"{}\"\n}}\n",
                                                      kOwnEntryId, kOwnEntryId));
  EXPECT_EQ(file_mode(lib(kOwnFile)), 0600u) << "the entry holds a key";
  auto state = read_claude_desktop_state(desktop_home_, "zevoapi.com", false);
  EXPECT_EQ(state->linked, Route::zevo);
  EXPECT_TRUE(state->ours);
}

TEST_F(DesktopWriter, MergesIntoExistingFiles) {
  const std::string other = "0c0ffee0-0000-4000-8000-000000000001";
  write_file(lib("_meta.json"),
             fmt::format(R"({{"appliedId":"{}","entries":[{{"id":"{}","name":"Mine"}}],"extra":1}})", other, other));
  write_file(lib(kOwnFile), R"({"deploymentMode":"1p","custom":true,"inferenceModels":["x"]})");
  ASSERT_TRUE(write("  sk-2 ", {}, "https://h.example///"));
  // This second call decides the stored URL: "///" is nothing but slashes, so trimming them leaves
  // an empty string.
  ASSERT_TRUE(write("  sk-2 ", {}, "///"));
  auto entry = Json::parse(read_file(lib(kOwnFile)));
  // Fields already in the file keep their place and new ones follow, so deploymentMode stays first
  // with its value changed from 1p to 3p. The empty model list removes the old inferenceModels,
  // and the key keeps its outer spaces.
  EXPECT_EQ(entry.dump(),
            R"({"deploymentMode":"3p","custom":true,"inferenceProvider":"gateway","inferenceGatewayBaseUrl":"",)"
            R"("inferenceGatewayApiKey":"  sk-2 ","inferenceGatewayAuthScheme":"bearer"})");
  auto meta = Json::parse(read_file(lib("_meta.json")));
  EXPECT_EQ(meta["entries"].size(), 2u) << "writing twice leaves one own element";
  EXPECT_EQ(meta["appliedId"], kOwnEntryId);
  EXPECT_EQ(meta["extra"], 1);
  EXPECT_EQ(meta.begin().key(), "appliedId");
}

TEST_F(DesktopWriter, RefusalsAndRepairs) {
  EXPECT_EQ(write("   ").error(), "密钥为空");
  // The key is checked before any folder is made, so a refused call leaves no home behind.
  EXPECT_FALSE(fs::exists(desktop_home_));
  write_file(lib("_meta.json"), "[1]");
  EXPECT_EQ(write().error(), "_meta.json 格式错误");
  EXPECT_FALSE(fs::exists(lib(kOwnFile))) << "nothing written before the index is checked";

  // An index that is not an object is refused, but an object whose "entries" is not a list is
  // repaired: the text gives way to a list holding just our element. An entry file that does not
  // parse is replaced too.
  write_file(lib("_meta.json"), R"({"entries":"text"})");
  write_file(lib(kOwnFile), "{corrupt");
  ASSERT_TRUE(write());
  EXPECT_EQ(Json::parse(read_file(lib("_meta.json")))["entries"].size(), 1u);
  EXPECT_EQ(Json::parse(read_file(lib(kOwnFile)))["inferenceGatewayApiKey"], "sk-1");
}

TEST_F(DesktopWriter, JsonAtomicIsPrivateAndReportsFailures) {
  const fs::path file = root_ / "a/b/x.json";
  ASSERT_TRUE(write_json_atomic(file, Json{{"k", "v"}}));
  EXPECT_EQ(read_file(file), "{\n  \"k\": \"v\"\n}\n");
  fs::permissions(file, fs::perms(0644));
  ASSERT_TRUE(write_json_atomic(file, Json::object()));
  EXPECT_EQ(file_mode(file), 0600u) << "the file holds the gateway key";
  // A regular file stands where the parent folder should be, so making the folder fails. Below,
  // the parent is fine but the target is itself a folder, so the replacement fails instead, and
  // that error names just the file, not its path.
  write_file(root_ / "plain", "");
  EXPECT_TRUE(write_json_atomic(root_ / "plain/x.json", Json()).error().starts_with("无法创建 "));
  fs::create_directories(root_ / "dir.json");
  EXPECT_TRUE(write_json_atomic(root_ / "dir.json", Json()).error().starts_with("写入 dir.json 失败："));
}

TEST_F(DesktopWriter, ListsOtherEntries) {
  // Sixty names ending in 00 to 59 against a limit of 50 leave 00 to 49, which fixes both ends of
  // the sorted list.
  for (int i = 0; i < 60; ++i) write_file(lib(fmt::format("00000000-0000-0000-0000-0000000000{:02}.json", i)), "{}");
  write_file(lib("aaaaaaaa-0000-0000-0000-000000000000.json"), std::string(2u << 20, ' '));
  write_file(lib("AAAAAAAA-0000-0000-0000-000000000000.json"), "{}");
  write_file(lib(kOwnFile), "{}");
  write_file(lib("_meta.json"), "{}");
  // This name sorts right after the first entry. If it were accepted it would take a place, and
  // the last one listed would end in 48 rather than 49.
  fs::create_symlink(lib("_meta.json"), lib("00000000-0000-0000-0000-000000000000.json.tmp"));
  fs::create_symlink(lib("_meta.json"), lib("0000000a-0000-0000-0000-000000000000.json"));
  auto listed = list_claude_desktop_entries(desktop_home_);
  ASSERT_EQ(listed.size(), 50u);
  EXPECT_EQ(listed.front().first, "00000000-0000-0000-0000-000000000000.json");
  EXPECT_EQ(listed.back().first, "00000000-0000-0000-0000-000000000049.json");
  EXPECT_EQ(listed.back().second, lib(listed.back().first));
  EXPECT_TRUE(list_claude_desktop_entries(root_ / "nowhere").empty());
}

TEST_F(DesktopWriter, DropOwnEntryAndDelete) {
  // Our id appears twice and one element is a bare string: both own objects must go, while the
  // string, which has no "id" to look up, must survive.
  Json entries = Json::parse(fmt::format(R"([{{"id":"{0}"}},{{"id":"x"}},"t",{{"id":"{0}","name":"n"}}])", kOwnEntryId));
  drop_own_entry(entries);
  EXPECT_EQ(entries.dump(), R"([{"id":"x"},"t"])");
  write_file(lib(kOwnFile), "{}");
  EXPECT_TRUE(path_exists(lib(kOwnFile)));
  ASSERT_TRUE(delete_claude_desktop_entry(desktop_home_));
  EXPECT_FALSE(path_exists(lib(kOwnFile)));
}

}  // namespace
}  // namespace zevo
