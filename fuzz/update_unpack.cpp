// Installing a self-update package: the input is the package (a tar,
// gzip-compressed or not), signed here with the updater's key so that the
// unpacking is what gets tried. Whatever the package holds, nothing may land
// outside the bundle's folder, and no staging folder may be left behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/minisign.h"
#include "testing/temp_dir.h"
#include "updater/package_install.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

struct Installer {
  zevo::fuzz::MinisignKey key;
  zevo::testing::TempDir dir;
  zevo::UpdaterConfig config;
  Installer() {
    fs::create_directories(dir / "parent");
    config.public_key = key.public_key();
    config.arch = "x86_64";
    config.bundle = dir / "parent" / "Zevo.app";
    config.executable = "bin/zevo-api";
  }
  // Names in folder other than the one allowed.
  static void expect_only(const fs::path& folder, std::string_view allowed) {
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename() != allowed) fail("the install left " + entry.path().string());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Installer installer;
  std::string_view package(reinterpret_cast<const char*>(data), size);
  const fs::path file = installer.dir / "package.tar.gz";
  zevo::testing::write_file(file, package);
  (void)zevo::install_package(file, installer.key.sign(package, "timestamp:1 version:9.9.9 platform:" +
                                                                   installer.config.platform()),
                              "9.9.9", installer.config);
  fs::remove(file);
  Installer::expect_only(installer.dir.path(), "parent");
  Installer::expect_only(installer.dir / "parent", "Zevo.app");
  return 0;
}
