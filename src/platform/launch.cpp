#include "platform/launch.h"

#include <glib.h>
#include <unistd.h>

#include "platform/app_bundle.h"

namespace zevo {
namespace {

void new_session(gpointer) { ::setsid(); }

}  // namespace

Status launch_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("没有要启动的程序");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  GError* error = nullptr;
  // Without DO_NOT_REAP_CHILD GLib double-forks, so no zombie is left behind.
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL |
                                        G_SPAWN_STDIN_FROM_DEV_NULL);
  if (!g_spawn_async(nullptr, args.data(), nullptr, flags, new_session, nullptr, nullptr, &error)) {
    std::string text = error ? error->message : "启动失败";
    if (error) g_error_free(error);
    return fail(text);
  }
  return {};
}

std::optional<std::filesystem::path> bundle_executable(const std::filesystem::path& bundle) {
  auto name = bundle_info_string(bundle, "CFBundleExecutable");
  if (!name || name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos) {
    return std::nullopt;
  }
  return bundle / "Contents" / "MacOS" / *name;
}

Status open_app_bundle(const std::filesystem::path& bundle) {
  auto exe = bundle_executable(bundle);
  if (!exe) return fail("应用包里没有可启动的程序");
  return launch_detached({exe->string()});
}

}  // namespace zevo
