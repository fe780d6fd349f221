#include "platform/cpu.h"

#include <gtest/gtest.h>

#include "testing/scoped_env.h"

namespace zevo {
namespace {

TEST(IsAppleSilicon, LinuxCannotRunThePackageUnlessADeveloperFakesTheInstall) {
  struct Case {
    const char* dev;
    const char* fake_install;
    const char* intel;
    bool able;
  };
  for (const Case& c : {Case{nullptr, nullptr, nullptr, false}, Case{"1", nullptr, nullptr, false},
                        Case{nullptr, "/tmp/x", nullptr, false}, Case{"1", "/tmp/x", nullptr, true},
                        Case{"1", "/tmp/x", "1", false}}) {
    testing::ScopedEnv env;
    auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    env.set("ZEVO_DEV", value(c.dev)).set("ZEVO_DEV_FAKE_INSTALL", value(c.fake_install)).set("ZEVO_DEV_INTEL", value(c.intel));
    EXPECT_EQ(is_apple_silicon(), c.able) << (c.dev ? "dev " : "") << (c.fake_install ? "fake " : "") << (c.intel ? "intel" : "");
  }
}

}  // namespace
}  // namespace zevo
