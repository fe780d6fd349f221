/*
 * Takes backups of a Codex home, changes the files and restores them, comparing contents,
 * permission bits and folder listings. The cases cover the three outcomes a restore can have for a
 * file: put back byte for byte, cleaned of the app's traces when the backup lacked it, or left
 * alone when the manifest is refused. The fixture's originals serve as both the seed and the
 * expected result. Backup names depend on the clock, so the test for taken names works with the
 * current second and the next.
 */
#include "codex/backup.h"

#include <ctime>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "testing/codex_home.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::file_mode;
using testing::folder_names;
using testing::read_file;
using testing::write_file;

// Builds a backup name the way the code under test does, in local time, so that the names claimed
// in TakenNamesGetACounter can collide with real ones.
std::string stamp_at(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return buf;
}

struct CodexBackup : testing::CodexHomeTest {
  // The contents are awkward to rewrite faithfully: a comment, mixed CRLF and LF line ends, and a
  // sign-in with tokens. A copy that parsed or normalised them would not compare equal.
  const std::map<std::string, std::string> originals = {
      {"config.toml", "# mine\nmodel = \"o3\"\n"},
      {"auth.json", R"({"auth_mode":"chatgpt","tokens":{"id_token":"t"}})"},
      {".env", "OTHER=1\r\nZEVO_API_KEY=sk-old\n"},
      {"managed_config.toml", "# managed\n"},
  };
  void write_originals() {
    for (const auto& [name, text] : originals) write_file(codex(name), text);
  }
};

TEST_F(CodexBackup, FirstBackupMakesFirstAndADatedCopy) {
  write_originals();
  auto dated = new_codex_backup(codex_home_, backups(), "一键配置前");
  ASSERT_TRUE(dated) << dated.error();
  EXPECT_EQ(dated->parent_path(), backups());
  EXPECT_TRUE(is_valid_backup_id(dated->filename().string()));
  // One call must fill both folders alike, so "first" gets the same reason and the same files as
  // the dated copy.
  for (const fs::path& dir : {backups() / "first", *dated}) {
    EXPECT_EQ(file_mode(dir), 0700u);
    for (const auto& [name, text] : originals) {
      EXPECT_EQ(read_file(dir / name), text) << dir / name;
      EXPECT_EQ(file_mode(dir / name), 0600u);
    }
    auto manifest = Json::parse(read_file(dir / "manifest.json"));
    EXPECT_EQ(manifest["reason"], "一键配置前");
    // The order is that of kCodexFiles, not the alphabetical order of the map above.
    EXPECT_EQ(manifest["present"].dump(), R"(["config.toml","auth.json",".env","managed_config.toml"])");
    std::string text = read_file(dir / "manifest.json");
    EXPECT_TRUE(text.starts_with("{\n  \"made_at\": \"")) << text;
    // The manifest ends at the brace, without the final newline that write_json_atomic adds to the
    // desktop files.
    EXPECT_EQ(text.back(), '}');
  }
  EXPECT_EQ(file_mode(backups()), 0700u);
}

TEST_F(CodexBackup, FirstIsNeverReplaced) {
  write_file(codex("config.toml"), "model = \"before\"\n");
  ASSERT_TRUE(new_codex_backup(codex_home_, backups(), "一键配置前"));
  write_file(codex("config.toml"), "model = \"after\"\n");
  // The second call finds "first" in place, so the changed config and the new reason may go to the
  // dated folder but not there.
  ASSERT_TRUE(new_codex_backup(codex_home_, backups(), "恢复前"));
  EXPECT_EQ(read_file(backups() / "first/config.toml"), "model = \"before\"\n");
  EXPECT_EQ(Json::parse(read_file(backups() / "first/manifest.json"))["reason"], "一键配置前");
}

TEST_F(CodexBackup, TakenNamesGetACounter) {
  // With "first" already there, the call below has just the dated folder to make.
  write_file(backups() / "first/manifest.json", "{}");
  // Claim the plain and "-2" names of this second and the next, so a backup
  // made within them must use "-3". A busy machine may let both go by before
  // the backup: then it took a free name, and the names are claimed again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::time_t now = std::time(nullptr);
    for (std::time_t t : {now, now + 1}) {
      fs::create_directories(backups() / stamp_at(t));
      fs::create_directories(backups() / (stamp_at(t) + "-2"));
    }
    auto dated = new_codex_backup(codex_home_, backups(), "x");
    ASSERT_TRUE(dated) << dated.error();
    const std::string name = dated->filename().string();
    // The plain stamp is 15 characters, so this cuts a counter such as "-3" off the name and
    // leaves the second in which the backup was made.
    const std::string stamp = name.substr(0, stamp_at(now).size());
    if (stamp != stamp_at(now) && stamp != stamp_at(now + 1)) continue;
    EXPECT_EQ(name, stamp + "-3");
    return;
  }
  FAIL() << "no backup was made within the seconds claimed for it";
}

TEST_F(CodexBackup, PresentListsOnlyFilesThatExist) {
  // A missing home is not an error: nothing is copied and the manifest lists nothing.
  // RestoreRemovesTracesFromFilesTheBackupLacked relies on such an empty backup.
  auto dated = new_codex_backup(codex_home_, backups(), "x");  // no Codex home at all
  ASSERT_TRUE(dated) << dated.error();
  EXPECT_EQ(Json::parse(read_file(*dated / "manifest.json"))["present"], Json::array());
  write_file(codex("config.toml"), "model = \"m\"\n");
  // A folder named auth.json must be skipped, neither failing the backup nor appearing in
  // "present".
  fs::create_directories(codex("auth.json"));  // not a regular file
  dated = new_codex_backup(codex_home_, backups(), "x");
  ASSERT_TRUE(dated);
  EXPECT_EQ(Json::parse(read_file(*dated / "manifest.json"))["present"].dump(), R"(["config.toml"])");
  EXPECT_EQ(folder_names(*dated), (std::vector<std::string>{"config.toml", "manifest.json"}));
}

TEST_F(CodexBackup, BackUpChangeRestoreGivesTheFilesBackByteForByte) {
  write_originals();
  auto dated = new_codex_backup(codex_home_, backups(), "一键配置前");
  ASSERT_TRUE(dated);
  // Each file is changed in its own way: three are overwritten and .env is deleted, so the restore
  // has to create a file as well as replace some.
  write_file(codex("config.toml"), "model_provider = \"zevo\"\n[model_providers.zevo]\nbase_url = \"x\"\n");
  write_file(codex("auth.json"), R"({"OPENAI_API_KEY":"sk"})");
  fs::remove(codex(".env"));
  write_file(codex("managed_config.toml"), "model_provider = \"corp\"\n");
  ASSERT_TRUE(restore_codex_backup(codex_home_, *dated));
  for (const auto& [name, text] : originals) EXPECT_EQ(read_file(codex(name)), text) << name;
}

TEST_F(CodexBackup, RestoreRemovesTracesFromFilesTheBackupLacked) {
  fs::create_directories(codex_home_);
  auto empty = new_codex_backup(codex_home_, backups(), "x");
  ASSERT_TRUE(empty);
  struct Case {
    std::map<std::string, std::string> before;
    std::map<std::string, std::optional<std::string>> after;  // none: deleted
  };
  // The .env rows show a file kept for its other line, and one deleted because just blank lines
  // remain. For auth.json, "tokens" or text that is not JSON keeps the file, while a lone key or
  // "{}" removes it. In config.toml the provider, the model and the locale table go but
  // approval_policy stays. managed_config.toml keeps even a zevo provider, as a restore does not
  // clean that file.
  const Case cases[] = {
      {{{".env", "ZEVO_API_KEY=sk\nOTHER=1"}}, {{".env", "OTHER=1\n"}}},
      {{{".env", "  ZEVO_API_KEY=sk\r\n\n  \n"}}, {{".env", std::nullopt}}},
      {{{"auth.json", R"({"auth_mode":"apikey","tokens":{}})"}}, {{"auth.json", R"({"auth_mode":"apikey","tokens":{}})"}}},
      {{{"auth.json", R"({"OPENAI_API_KEY":"sk"})"}}, {{"auth.json", std::nullopt}}},
      {{{"auth.json", "{}"}}, {{"auth.json", std::nullopt}}},
      {{{"auth.json", "not json"}}, {{"auth.json", "not json"}}},
      {{{"config.toml",
         "model_provider = \"zevo\"\nmodel = \"m\"\napproval_policy = \"never\"\n\n[desktop]\nlocaleOverride = \"zh-CN\"\n\n"
         "[model_providers.zevo]\nbase_url = \"https://zevoapi.com/v1\"\n"}},
       {{"config.toml", "approval_policy = \"never\"\n\n"}}},
      {{{"managed_config.toml", "model_provider = \"zevo\"\n"}}, {{"managed_config.toml", "model_provider = \"zevo\"\n"}}},
  };
  for (const auto& c : cases) {
    for (const auto& [name, text] : c.before) write_file(codex(name), text);
    // The same empty backup serves each row, since restoring from it does not alter it.
    ASSERT_TRUE(restore_codex_backup(codex_home_, *empty));
    for (const auto& [name, text] : c.after) {
      if (text) {
        EXPECT_EQ(read_file(codex(name)), *text) << name;
      } else {
        EXPECT_FALSE(fs::exists(codex(name))) << name;
      }
      // Clears the home for the next row, which would otherwise start with a file left by this
      // one. Removing a file that is already gone is no error.
      fs::remove(codex(name));
    }
  }
}

TEST_F(CodexBackup, BadManifestsAreRefusedAndNothingIsTouched) {
  write_originals();
  const fs::path dir = backups() / "20260101-000000";
  // The folder does not exist yet, so there is no manifest to read, and the answer differs from
  // that for a manifest that is there but bad.
  EXPECT_EQ(restore_codex_backup(codex_home_, dir).error(), "找不到该备份");
  struct Case {
    const char* manifest;
  };
  // In turn: the reason is missing, "present" is text instead of a list, and the JSON is cut
  // short.
  const Case cases[] = {
      {R"({"made_at":"x","present":[]})"},
      {R"({"made_at":"x","reason":"y","present":"config.toml"})"},
      {"[1,2"},
  };
  // A usable copy lies next to the bad manifest, so a restore that went ahead anyway would show up
  // in config.toml.
  write_file(dir / "config.toml", "model = \"from backup\"\n");
  for (const auto& c : cases) {
    write_file(dir / "manifest.json", c.manifest);
    auto r = restore_codex_backup(codex_home_, dir);
    ASSERT_FALSE(r) << c.manifest;
    EXPECT_TRUE(r.error().starts_with("无法读取备份清单：")) << r.error();
    for (const auto& [name, text] : originals) EXPECT_EQ(read_file(codex(name)), text) << name;
  }
}

TEST_F(CodexBackup, NamesThatAreNotCodexFilesAreIgnored) {
  const fs::path dir = backups() / "20260101-000000";
  fs::create_directories(codex_home_);
  write_file(dir / "config.toml", "model = \"from backup\"\n");
  write_file(dir / "notes.txt", "not Codex's");
  // Two of the names are not Codex files: one climbs out of the folder, the other has a real file
  // in the backup. Both are dropped while the manifest is parsed, and config.toml between them is
  // still restored.
  write_file(dir / "manifest.json", R"({"made_at":"x","reason":"y","present":["../../../.bashrc","config.toml","notes.txt"]})");
  auto r = restore_codex_backup(codex_home_, dir);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(codex("config.toml")), "model = \"from backup\"\n");
  // The listing proves that notes.txt was not copied, although the backup folder holds it.
  EXPECT_EQ(folder_names(codex_home_), std::vector<std::string>{"config.toml"});
}

TEST_F(CodexBackup, RestoreIntoAMissingHomeFails) {
  write_file(backups() / "b/config.toml", "x = 1\n");
  write_file(backups() / "b/manifest.json", R"({"made_at":"x","reason":"y","present":["config.toml"]})");
  // The backup itself is sound, so the error comes from writing into a home that is not there. A
  // restore does not create that folder, as the last check confirms.
  auto r = restore_codex_backup(codex_home_, backups() / "b");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("恢复 config.toml 失败：")) << r.error();
  EXPECT_FALSE(fs::exists(codex_home_));
}

TEST(CodexBackupId, OnlyFirstOrDatedNames) {
  for (const char* id : {"first", "20261216-053301", "20261216-053301-2", "20261216-053301-17"}) {
    EXPECT_TRUE(is_valid_backup_id(id)) << id;
  }
  // Among the refused: "20261216-05330" is one digit short, "20261216_053301" has the wrong
  // separator, and "20261216-053301/.." has a good stamp but a suffix that does not start with a
  // dash. "First" fails because the comparison is case-sensitive.
  for (const char* id : {"", "First", "..", "../first", "20261216-05330", "20261216-053301-", "20261216-053301-0",
                         "20261216-053301-2x", "20261216_053301", "20261216-053301/..", "claude"}) {
    EXPECT_FALSE(is_valid_backup_id(id)) << id;
  }
}

}  // namespace
}  // namespace zevo
