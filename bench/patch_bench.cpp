// Config patch benchmark (run by hand): the one-click Codex write (read the
// config.toml, apply the built-in Codex variant, serialise, write) on
// Codex-shaped files of 10 KB, 100 KB, 1 MB and 4 MB (comments, profiles,
// servers, inline tables and arrays), set beside one full toml++ parse of the
// same file, timed in the same run, interleaved.
//
//   build/bench/patch_bench [repeats]
//
// The write syncs the file and its folder to disk as the app does; with
// TMPDIR=/dev/shm the files live in memory and the disk's time stays out.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "codex/apply_rules.h"
#include "rules/builtin.h"
#include "rules/parse.h"
#include "toml/document.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string big_config(std::size_t at_least) {
  std::string out = "# Codex configuration\nmodel = \"gpt-5\"  # before setup\nmodel_provider = \"openai\"\n\n";
  for (int i = 0; out.size() < at_least; ++i) {
    out += fmt::format(
        "# profile {0}: 中文注释 and notes\n[profiles.p{0}]\nmodel = \"model-{0}\"\nmodel_reasoning_effort = 'medium'\n"
        "sandbox = {{ mode = \"workspace-write\", network = {1} }}\n\n"
        "[mcp_servers.server{0}]\ncommand = \"npx\"\nargs = [\n  \"-y\",  # install quietly\n  \"server-{0}@latest\",\n]\n"
        "env = {{ TOKEN = \"t-{0}\", LEVEL = \"debug\" }}\n\n",
        i, i % 2 == 0 ? "true" : "false");
  }
  return out + "[model_providers.zevo]\nname = \"old\"\nmine = 1\n\n[tui]\nnotifications = true\n";
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// glibc leaves most of the work of freeing a parse's many small blocks to
// the next allocation of a page or more: the patch does that work in its own
// parse, so the parse it is set beside does it too, inside its time.
void finish_frees() {
  void* block = std::malloc(4096);
  asm volatile("" : : "r"(block) : "memory");
  std::free(block);
}

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  auto rules = zevo::parse_rules(zevo::builtin_rules_text(), false);
  if (!rules) return std::fprintf(stderr, "rules: %s\n", rules.error().c_str()), 1;
  fs::path home = fs::temp_directory_path() / fmt::format("zevo-patch-bench-{}", ::getpid());
  fs::create_directories(home);
  std::printf("%-8s %10s %10s %7s %13s %12s %13s\n", "size", "toml++ ms", "patch ms", "ratio", "toml++ ms/MB",
              "patch ms/MB", "rest ms/MB");
  for (std::size_t size : {std::size_t{10} << 10, std::size_t{100} << 10, std::size_t{1} << 20, std::size_t{4} << 20}) {
    const std::string config = big_config(size);
    std::vector<double> parse_ms, patch_ms;
    for (int i = 0; i < repeats; ++i) {
      auto t0 = Clock::now();
      if (!zevo::toml::validate(config)) return std::fprintf(stderr, "the sample is not TOML\n"), 1;
      finish_frees();
      parse_ms.push_back(ms_since(t0));
      std::ofstream(home / "config.toml", std::ios::binary | std::ios::trunc) << config;
      t0 = Clock::now();
      auto written = zevo::apply_codex_rules(*rules, home, "sk-bench", "gpt-6.2-sol", "high", std::nullopt, std::nullopt);
      patch_ms.push_back(ms_since(t0));
      if (!written) return std::fprintf(stderr, "apply: %s\n", written.error().c_str()), 1;
    }
    double parse = median(parse_ms), patch = median(patch_ms), mb = static_cast<double>(config.size()) / (1 << 20);
    std::printf("%-8s %10.2f %10.2f %6.2fx %13.1f %12.1f %13.1f\n", fmt::format("{} KB", config.size() >> 10).c_str(),
                parse, patch, patch / parse, parse / mb, patch / mb, (patch - parse) / mb);
  }
  fs::remove_all(home);
  std::printf(
      "medians of %d runs; the patch includes reading and writing the file; rest: the patch less one toml++ parse "
      "(the engine's own work); peak memory %ld KiB\n",
      repeats, peak_kib());
  return 0;
}
