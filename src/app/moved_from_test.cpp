/*
 * Tests the argument parser on plain lists and the clean-up decision on real bundles in a
 * temporary folder. The Settle fixture builds a home with an empty Downloads folder and a running
 * bundle in Applications, and each test adds old copies or changes the context before it asks for
 * a job. The decision is compared as a value and no job is carried out, so bundles stay in place
 * unless a test moves them itself.
 */
#include "app/moved_from.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/app_bundle.h"
#include "testing/bundle.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

using Kind = CleanupJob::Kind;
constexpr const char* kOwnId = "com.zevoapi.desktop";

TEST(MovedFrom, ArgumentParsing) {
  using Args = std::vector<std::string>;
  // The first match decides, in either spelling. "--moved-from=" gives an empty path, which
  // differs from none, while a bare flag at the end gives none. Near misses such as "--moved-fro"
  // and "-moved-from=/y" are passed over, and even the program path is looked at.
  const std::vector<std::pair<Args, std::optional<std::string>>> cases = {
      {{"/a/zevo"}, std::nullopt},
      {{"/a/zevo", "--moved-from", "/old/Z.app"}, "/old/Z.app"},
      {{"/a/zevo", "--moved-from=/old/Z.app"}, "/old/Z.app"},
      {{"/a/zevo", "--moved-from="}, ""},
      {{"/a/zevo", "--moved-from"}, std::nullopt},
      {{"/a/zevo", "--moved-from", "/first", "--moved-from", "/second"}, "/first"},
      {{"/a/zevo", "--moved-from=/first", "--moved-from=/second"}, "/first"},
      {{"/a/zevo", "--moved-from", "--moved-from=/x"}, "--moved-from=/x"},
      {{"--moved-from=/prog"}, "/prog"},
      {{"/a/zevo", "--moved-fro", "/x", "-moved-from=/y"}, std::nullopt},
  };
  for (const auto& [args, expected] : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(parse_moved_from(args), expected) << joined;
  }
}

struct Settle : ::testing::Test {
  // Members are initialized in the order they are declared, so root must stay before home, home
  // before running, and both before ctx.
  testing::TempDir root;
  fs::path home = root.path() / "home";
  fs::path running = home / "Applications/Zevo API.app";
  fs::path translocated = root.path() / "private/AppTranslocation/ABC/d/Zevo API.app";
  MoveContext ctx{running, home, &bundle_identifier};

  Settle() {
    fs::create_directories(home / "Downloads");
    testing::write_bundle(running, {{"CFBundleIdentifier", kOwnId}});
  }
  fs::path bundle(const fs::path& p, const std::string& id) {
    testing::write_bundle(p, {{"CFBundleIdentifier", id}});
    return p;
  }
};

TEST_F(Settle, OldCopyInDownloadsGoesToTheTrash) {
  fs::path old = bundle(home / "Downloads/Zevo API.app", kOwnId);
  EXPECT_EQ(settle_moved_from(old, ctx), (CleanupJob{Kind::Trash, old}));
  // The place is right but the identifier is not, so another app's bundle in Downloads stays.
  fs::path other = bundle(home / "Downloads/Other.app", "com.other.app");
  EXPECT_EQ(settle_moved_from(other, ctx), std::nullopt);
  // Nothing exists at this path, and the empty path on the next check is refused before anything
  // is looked up.
  EXPECT_EQ(settle_moved_from(home / "Downloads/Gone.app", ctx), std::nullopt);
  EXPECT_EQ(settle_moved_from("", ctx), std::nullopt);
}

TEST_F(Settle, TheRunningBundleIsNeverCleanedUp) {
  EXPECT_EQ(settle_moved_from(running, ctx), std::nullopt);
  // Now the running copy itself sits in Downloads with the right identifier, so the comparison
  // with the running bundle is what prevents a Trash job.
  ctx.running_bundle = home / "Downloads/Zevo API.app";
  bundle(*ctx.running_bundle, kOwnId);
  // The doubled and trailing slashes check that the two paths are compared by meaning and not as
  // text.
  EXPECT_EQ(settle_moved_from(home / "Downloads//Zevo API.app/", ctx), std::nullopt);
}

TEST_F(Settle, OtherPlacesGiveNoJob) {
  // The identifier matches and this is not the running copy, but a bundle on the Desktop is
  // neither in Downloads nor on removable media.
  fs::path desktop = bundle(home / "Desktop/Zevo API.app", kOwnId);
  EXPECT_EQ(settle_moved_from(desktop, ctx), std::nullopt);
}

TEST_F(Settle, RemovableMediaDetachesTheVolumeNotTheBundle) {
  // /media cannot be populated here, so the identifier comes from a stand-in reader.
  ctx.bundle_id = [](const fs::path&) -> std::optional<std::string> { return std::string(kOwnId); };
  // The job names the volume however deep the bundle lies, and doubled slashes or "." steps are
  // left out of it. The last two paths have nothing below a volume: "/media/me/ZEVO" has 4 parts
  // counting "/", and more than 4 are needed.
  const std::vector<std::pair<fs::path, std::optional<CleanupJob>>> cases = {
      {"/media/me/ZEVO/Zevo API.app", CleanupJob{Kind::Detach, "/media/me/ZEVO"}},
      {"/media/me/ZEVO/sub/Zevo API.app", CleanupJob{Kind::Detach, "/media/me/ZEVO"}},
      {"/media//me/./ZEVO/Zevo API.app", CleanupJob{Kind::Detach, "/media/me/ZEVO"}},
      {"/run/media/me/ZEVO/Zevo API.app", CleanupJob{Kind::Detach, "/run/media/me/ZEVO"}},
      {"/media/me/ZEVO", std::nullopt},
      {"/run/media/me", std::nullopt},
  };
  for (const auto& [path, job] : cases) EXPECT_EQ(settle_moved_from(path, ctx), job) << path;
  // A volume that holds another app must not be detached.
  ctx.bundle_id = [](const fs::path&) -> std::optional<std::string> { return "com.other.app"; };
  EXPECT_EQ(settle_moved_from("/media/me/ZEVO/Zevo API.app", ctx), std::nullopt);
}

TEST_F(Settle, TranslocatedCopyTrashesTheDownloadsOriginal) {
  // The translocated path itself need not exist any more.
  EXPECT_EQ(settle_moved_from(translocated, ctx), std::nullopt) << "no candidate in Downloads";

  // The name matches the candidate, but a plain file is not a folder and cannot be the old bundle.
  std::ofstream(home / "Downloads/Zevo API.app") << "plain file";
  EXPECT_EQ(settle_moved_from(translocated, ctx), std::nullopt) << "candidate is a file";
  fs::remove(home / "Downloads/Zevo API.app");

  fs::path candidate = bundle(home / "Downloads/Zevo API.app", "com.other.app");
  EXPECT_EQ(settle_moved_from(translocated, ctx), std::nullopt) << "candidate of another app";

  // Rewrites the same bundle with the app's own identifier, the one thing that was still in the
  // way of a job.
  bundle(candidate, kOwnId);
  EXPECT_EQ(settle_moved_from(translocated, ctx), (CleanupJob{Kind::Trash, candidate}));
  // A trailing slash must not leave the last component empty, or no candidate name could be
  // formed.
  EXPECT_EQ(settle_moved_from(fs::path(translocated.string() + "/"), ctx), (CleanupJob{Kind::Trash, candidate}));

  ctx.running_bundle = candidate;
  EXPECT_EQ(settle_moved_from(translocated, ctx), std::nullopt) << "candidate is the running bundle";
  // Here the old path equals the running bundle, which rules out the direct branch but not the
  // search for the original.
  ctx.running_bundle = translocated;
  EXPECT_EQ(settle_moved_from(translocated, ctx), (CleanupJob{Kind::Trash, candidate}))
      << "p equal to the running bundle still looks at Downloads";
}

// The path comes from the command line: nothing outside a real folder below
// Downloads is ever trashed, and no link is followed out of it.
TEST_F(Settle, RefusedPathsGiveNoJob) {
  // This bundle carries the right identifier, so the links to it below have to be refused for
  // being links and not for what they contain.
  fs::path outside = bundle(root.path() / "elsewhere/Zevo API.app", kOwnId);
  bundle(home / "Desktop/Zevo API.app", kOwnId);
  bundle(home / "Downloads/Zevo API.app", kOwnId);
  fs::create_symlink(outside, home / "Downloads/Link.app");
  fs::create_symlink(root.path() / "elsewhere", home / "Downloads/linked");

  // The first two go through a link, at the end and in the middle. The next three contain "..",
  // and the second of those would climb from Downloads to the bundle outside home. Downloads
  // itself is not below Downloads, and the last path is relative, so it does not start with home.
  const std::vector<fs::path> refused = {
      home / "Downloads/Link.app",
      home / "Downloads/linked/Zevo API.app",
      home / "Downloads/../Desktop/Zevo API.app",
      home / "Downloads/x/../../../elsewhere/Zevo API.app",
      "/media/../" + (home / "Downloads/Zevo API.app").relative_path().string(),
      home / "Downloads",
      "Downloads/Zevo API.app",
  };
  for (const auto& old : refused) EXPECT_EQ(settle_moved_from(old, ctx), std::nullopt) << old;

  // The real bundle moves out and a link takes its name, so the candidate built from the
  // translocated path exists but is a link.
  fs::rename(home / "Downloads/Zevo API.app", root.path() / "elsewhere/Real.app");
  fs::create_symlink(root.path() / "elsewhere/Real.app", home / "Downloads/Zevo API.app");
  EXPECT_EQ(settle_moved_from(translocated, ctx), std::nullopt) << "a linked Downloads candidate";
}

}  // namespace
}  // namespace zevo
