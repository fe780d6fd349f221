#include "platform/app_bundle.h"

#include <fstream>

#include <gtest/gtest.h>

#include "testing/bundle.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

TEST(AppBundle, EnclosingBundleIsTheNearestDotAppFolder) {
  const std::vector<std::pair<fs::path, std::optional<fs::path>>> cases = {
      {"/Applications/Zevo API.app/Contents/MacOS/zevo", "/Applications/Zevo API.app"},
      {"/x/Outer.app/Contents/Inner.app/bin", "/x/Outer.app/Contents/Inner.app"},
      {"/x/Zevo.app", "/x/Zevo.app"},
      {"/x/Zevo.APP/Contents/MacOS/zevo", std::nullopt},
      {"/x/.app/zevo", std::nullopt},
      {"/usr/bin/zevo", std::nullopt},
  };
  for (const auto& [exe, bundle] : cases) EXPECT_EQ(enclosing_app_bundle(exe), bundle) << exe;
}

TEST(AppBundle, IdentifierFromXmlOrBinaryPlist) {
  testing::TempDir dir;
  testing::write_bundle(dir.path() / "Xml.app", {{"CFBundleIdentifier", "com.zevoapi.desktop"}});
  testing::write_bundle(dir.path() / "Bin.app", {{"CFBundleIdentifier", "com.other.app"}}, true);
  testing::write_bundle(dir.path() / "NoId.app", {{"CFBundleName", "x"}});
  fs::create_directories(dir.path() / "Broken.app/Contents");
  std::ofstream(dir.path() / "Broken.app/Contents/Info.plist") << "<plist><dict><key>";

  EXPECT_EQ(bundle_identifier(dir.path() / "Xml.app"), "com.zevoapi.desktop");
  EXPECT_EQ(bundle_identifier(dir.path() / "Bin.app"), "com.other.app");
  EXPECT_EQ(bundle_identifier(dir.path() / "NoId.app"), std::nullopt);
  EXPECT_EQ(bundle_identifier(dir.path() / "Broken.app"), std::nullopt);
  EXPECT_EQ(bundle_identifier(dir.path() / "Missing.app"), std::nullopt);
}

}  // namespace
}  // namespace zevo
