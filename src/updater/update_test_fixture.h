// A test fixture for the self-update: an app whose updater points at a local
// update host with a throwaway key, and a temporary bundle at version 0.3.0.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/app.h"
#include "testing/recording_host.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/update_host.h"
#include "testing/wait_until.h"
#include "updater/config.h"

namespace zevo {

// How long a test waits for something another thread does before it fails.
inline constexpr std::chrono::seconds kWaitLimit{20};

using testing::wait_until;

class UpdateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!host.ok()) GTEST_SKIP() << "minisign is not installed";
    testing::FakeUpdateHost::make_bundle(bundle, "old");
    app.set_host(&ui);
    app.upd.config.set(std::make_shared<const UpdaterConfig>(host.config(bundle)));
    env.set("ZEVO_DEV", "1").set("ZEVO_DATA_DIR", data.string());
  }

  void use_endpoints(std::vector<std::string> endpoints) {
    auto config = host.config(bundle);
    config.endpoints = std::move(endpoints);
    app.upd.config.set(std::make_shared<const UpdaterConfig>(std::move(config)));
  }

  // A release of 0.4.0 whose program says "new".
  static testing::Release release_040() {
    return {.version = "0.4.0",
            .package = testing::FakeUpdateHost::package({{testing::kUpdateProgram, "new", ""}, {"lib/data.txt", "x", ""}})};
  }

  std::string program() const { return testing::read_file(bundle / testing::kUpdateProgram); }

  // Names in the folder around the bundle: a staging or old copy must never stay.
  std::vector<std::string> around_bundle() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(bundle.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<Json> update_events() const {
    std::vector<Json> out;
    for (const auto& [name, payload] : ui.events())
      if (name == "update") out.push_back(payload);
    return out;
  }

  testing::ScopedEnv env;
  testing::TempDir dir;
  std::filesystem::path bundle = dir / "apps" / "Zevo API.app";
  std::filesystem::path data = dir / "data";
  testing::FakeUpdateHost host;
  testing::RecordingHost ui;
  App app{2};
};

}  // namespace zevo
