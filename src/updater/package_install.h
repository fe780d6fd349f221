// Installing an update package over the app's bundle. The package is a
// gzip-compressed tar of the bundle folder's contents (paths relative to the
// bundle). Nothing is unpacked before the signature checks out, and the bundle
// is swapped whole: it is either the old one or the new one, never a mix.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"
#include "updater/config.h"

namespace zevo {

// Why a program outside an app folder takes no update.
inline constexpr const char* kNoBundle = "程序不在应用包里，不能自动更新";

// Checks the minisign signature of the package file with config.public_key
// (its trusted comment must name the version and this platform: fields
// "version:{version}" and "platform:{config.platform()}"), unpacks it beside
// the bundle into ".{name}.zevo-updating", requires the program
// (config.executable) in it, then swaps it with the bundle and removes the
// old copy. The file is mapped, not read into memory. Errors begin "安装更新：".
Status install_package(const fs::path& package_file, std::string_view signature, std::string_view version,
                       const UpdaterConfig& config);

}  // namespace zevo
