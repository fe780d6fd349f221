/*
 * Pins down how paths are classified and compared. The functions work on text alone, so the
 * folders named here need not exist on the machine. Near misses such as a longer folder name show
 * that only whole components match.
 */
#include "install/location.h"

#include <gtest/gtest.h>

namespace zevo {
namespace {

TEST(Location, ClassifyByWholeComponents) {
  const fs::path home = "/Users/me";
  const std::vector<std::pair<std::optional<fs::path>, LocationKind>> cases = {
      {std::nullopt, LocationKind::Dev},
      {"/private/var/folders/x/AppTranslocation/ABC/d/Zevo API.app", LocationKind::Translocated},
      {"/media/me/x/AppTranslocation/Zevo.app", LocationKind::Translocated},  // tested before dmg
      {"/media/me/ZEVO/Zevo API.app", LocationKind::Dmg},
      {"/run/media/me/ZEVO/Zevo API.app", LocationKind::Dmg},
      {"/mediaX/Zevo.app", LocationKind::Other},
      {"/run/user/1000/Zevo.app", LocationKind::Other},
      {"/Volumes/Zevo API/Zevo API.app", LocationKind::Other},  // a Mac's mounts, not this system's
      {"/Applications/Zevo API.app", LocationKind::Applications},
      {"/Applications Old/Zevo API.app", LocationKind::Other},
      {"/Users/me/Applications/Zevo API.app", LocationKind::Applications},
      {"/Users/me/Downloads/Zevo API.app", LocationKind::Downloads},
      {"/Users/me//Downloads/./Zevo API.app", LocationKind::Downloads},
      {"/Users/me/Downloads2/Zevo API.app", LocationKind::Other},
      {"/Users/me/Desktop/Zevo API.app", LocationKind::Other},
  };
  for (const auto& [path, kind] : cases) {
    // Compared as words so that a failure prints "downloads" rather than the value of an
    // enumerator.
    EXPECT_EQ(location_word(classify_location(path, home)), location_word(kind)) << path.value_or("<none>");
  }
  // An unknown home must not turn /Downloads at the root into the user's download folder.
  EXPECT_EQ(classify_location(fs::path("/Downloads/Z.app"), ""), LocationKind::Other) << "empty home";
}

TEST(Location, SamePathByBytesOrComponents) {
  EXPECT_FALSE(same_path(std::nullopt, "/Applications/X.app"));
  EXPECT_TRUE(same_path(fs::path("/Applications/X.app"), "/Applications/X.app"));
  EXPECT_TRUE(same_path(fs::path("/Applications//X.app/"), "/Applications/X.app"));
  EXPECT_TRUE(same_path(fs::path("/Applications/./X.app"), "/Applications/X.app"));
  // ".." is kept, so this compares five components with three; resolving it could give a wrong
  // answer if Y were a link.
  EXPECT_FALSE(same_path(fs::path("/Applications/Y/../X.app"), "/Applications/X.app"));
  // Without the leading separator the root component is missing.
  EXPECT_FALSE(same_path(fs::path("Applications/X.app"), "/Applications/X.app"));
  // Letter case counts, whatever the file system itself does.
  EXPECT_FALSE(same_path(fs::path("/Applications/X.App"), "/Applications/X.app"));
}

}  // namespace
}  // namespace zevo
