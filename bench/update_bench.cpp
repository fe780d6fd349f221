// Self-update memory benchmark (run by hand): a local update host offers a
// version whose package answer streams without end; one check runs with the
// real size cap and the bench prints how far the download got, how long it
// took and how much the process's peak memory grew meanwhile.
//
//   build/bench/update_bench
// (In the sanitizer build run it with ASAN_OPTIONS=quarantine_size_mb=0, or
// the sanitizer's quarantine of freed buffers shows up as growth.)
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "app/app.h"
#include "testing/recording_host.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/update_host.h"
#include "updater/update_check.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  zevo::testing::TempDir dir;
  zevo::testing::ScopedEnv env;
  env.set("ZEVO_DEV", "1").set("ZEVO_DATA_DIR", (dir / "data").string());
  zevo::testing::FakeUpdateHost host;
  if (!host.ok()) return std::fprintf(stderr, "minisign is not installed\n"), 1;
  const fs::path bundle = dir / "apps" / "Zevo API.app";
  zevo::testing::FakeUpdateHost::make_bundle(bundle, "old");
  host.publish({.version = "0.4.0", .package = "unused"});
  auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
  host.server().on("GET", "/pkg/update.tar.gz", [sent](const zevo::testing::FakeRequest&, zevo::testing::Reply& r) {
    r.begin_stream(200);
    const std::string piece(1 << 20, 'x');
    while (r.chunk(piece)) *sent += piece.size();
  });

  zevo::testing::RecordingHost ui;
  zevo::App app(2);
  app.set_host(&ui);
  const auto config = std::make_shared<const zevo::UpdaterConfig>(host.config(bundle));
  app.upd.config.set(config);

  const long before = peak_kib();
  const auto start = Clock::now();
  const zevo::Status done = zevo::updater_check_and_download(app, dir / "data", true);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long after = peak_kib();

  fmt::print("cap {} MiB, mirror sent {} MiB in {:.1f} s\n", config->max_package >> 20, sent->load() >> 20, seconds);
  fmt::print("check: {}\n", done ? "succeeded (unexpected)" : done.error());
  fmt::print("peak memory {} MiB before, {} MiB after (+{} MiB)\n", before / 1024, after / 1024, (after - before) / 1024);
  return done ? 1 : 0;
}
