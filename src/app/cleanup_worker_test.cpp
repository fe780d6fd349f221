/*
 * Runs cleanup_worker against recorded waits and detaches and a folder that stands in for the
 * Trash, so no test sleeps or ejects anything. start_with goes through settle_moved_from as
 * start-up does, while the detach test builds its jobs directly. The worker runs on the test's own
 * thread, so the recordings need no lock.
 */
#include "app/cleanup_worker.h"

#include <gtest/gtest.h>

#include "core/build_settings.h"
#include "platform/app_bundle.h"
#include "testing/bundle.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A fake home with Downloads and Applications; the new copy runs from its
// Applications folder. Waits and detaches are recorded; the Trash is a folder.
struct Cleanup : ::testing::Test {
  // Declared first because home and trash are built from it, and running and old_copy from home;
  // members are initialised in this order.
  testing::TempDir root;
  fs::path home = root / "home";
  fs::path running = home / "Applications/Zevo API.app";
  fs::path old_copy = home / "Downloads/Zevo API.app";
  fs::path trash = root / "trash";  // where the stand-in Trash keeps what it gets
  std::vector<milliseconds> waits;
  std::vector<fs::path> detached;
  int detach_failures = 0;
  CleanupSteps steps{[this](milliseconds d) { waits.push_back(d); },
                     [this](const fs::path& p) -> Status {
                       detached.push_back(p);
                       // Counts down one per call: with 1, the first detach fails and leaves 0, so
                       // the second succeeds.
                       if (detach_failures-- > 0) return fail("busy");
                       return {};
                     },
                     [this](const fs::path& p) -> Status {
                       fs::rename(p, trash / p.filename());
                       return {};
                     }};

  Cleanup() {
    // The rename in the trash step needs its target folder to exist.
    fs::create_directories(trash);
    testing::write_bundle(running, {{"CFBundleIdentifier", std::string(kBundleId)}});
    testing::write_bundle(old_copy, {{"CFBundleIdentifier", std::string(kBundleId)}});
  }
  MoveContext context() { return {running, home, &bundle_identifier}; }
  // What start-up does with "--moved-from" and a path, run at once.
  void start_with(const fs::path& old) {
    if (auto job = settle_moved_from(old, context())) cleanup_worker(*job, home, steps);
  }
  std::vector<std::string> trashed() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(trash)) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(Cleanup, OldCopyInDownloadsGoesToTheTrashAfterTwoSeconds) {
  start_with(old_copy);
  EXPECT_EQ(waits, std::vector<milliseconds>{seconds(2)});
  EXPECT_EQ(trashed(), std::vector<std::string>{"Zevo API.app"});
  EXPECT_FALSE(fs::exists(old_copy));
  EXPECT_TRUE(fs::exists(running / "Contents/Info.plist"));
}

TEST_F(Cleanup, TranslocatedRunTrashesTheDownloadsOriginal) {
  // Nothing is created at this path, so the bundle that reaches the Trash can only be the copy in
  // Downloads.
  start_with(root / "private/var/AppTranslocation/X/d/Zevo API.app");
  EXPECT_EQ(trashed(), std::vector<std::string>{"Zevo API.app"});
}

TEST_F(Cleanup, DetachTriesThreeTimesThreeSecondsApart) {
  fs::path mount = root / "volume";
  fs::create_directories(mount);
  // Five failures outlast the three tries, so the limit ends the loop and not a success.
  detach_failures = 5;
  cleanup_worker({CleanupJob::Kind::Detach, mount}, home, steps);
  EXPECT_EQ(detached, (std::vector<fs::path>{mount, mount, mount}));
  EXPECT_EQ(waits, (std::vector<milliseconds>{seconds(2), seconds(3), seconds(3)}));

  // The waits are not cleared here, so from now on only the number of detaches is checked.
  detached.clear();
  detach_failures = 1;
  cleanup_worker({CleanupJob::Kind::Detach, mount}, home, steps);
  EXPECT_EQ(detached.size(), 2u) << "stops once the detach succeeds";

  detached.clear();
  detach_failures = 5;
  // This path was never created: the first detach fails, the path is found missing, and no second
  // try follows.
  cleanup_worker({CleanupJob::Kind::Detach, root / "gone"}, home, steps);
  EXPECT_EQ(detached.size(), 1u) << "stops once the mount point is gone";
}

TEST_F(Cleanup, TrashJobIsCheckedAgainAfterTheWait) {
  auto job = settle_moved_from(old_copy, context());
  ASSERT_TRUE(job);
  fs::path outside = root / "elsewhere/Zevo API.app";
  fs::create_directories(outside.parent_path());
  fs::rename(old_copy, outside);
  // The job was settled while old_copy was a real folder. A link to the same bundle now takes its
  // place, so only the check after the wait can refuse it, and the link must stay.
  fs::create_symlink(outside, old_copy);
  cleanup_worker(*job, home, steps);
  EXPECT_TRUE(trashed().empty());
  EXPECT_TRUE(fs::is_symlink(old_copy));
}

}  // namespace
}  // namespace zevo
