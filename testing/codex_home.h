// CodexHomeTest: a test fixture with a temporary home folder, Codex home and
// data directory, in developer mode, with the Codex switches cleared.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zevo::testing {

class CodexHomeTest : public ::testing::Test {
 protected:
  CodexHomeTest();

  std::filesystem::path codex(std::string_view name) const { return codex_home_ / name; }
  std::filesystem::path backups() const { return data_dir_ / "backups"; }
  // An app bundle with Codex's identifier in ~/Applications.
  void install_codex_app(std::string_view version = "26.101") const;

  TempDir root_;
  ScopedEnv env_;
  std::filesystem::path home_;
  std::filesystem::path codex_home_;
  std::filesystem::path data_dir_;
};

// Permission bits (e.g. 0600); 0 when the path does not exist.
unsigned file_mode(const std::filesystem::path& path);
// Names in a folder, sorted.
std::vector<std::string> folder_names(const std::filesystem::path& dir);

}  // namespace zevo::testing
