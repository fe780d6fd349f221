// Config patch benchmark (run by hand): applies the built-in Codex variant to
// a config.toml of about 1 MB (comments, profiles, servers, inline tables and
// arrays) and prints the time per apply and the peak memory.
//
//   build/bench/patch_bench [repeats]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "rules/builtin.h"
#include "rules/parse.h"
#include "rules/patch.h"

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

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  auto rules = zevo::parse_rules(zevo::builtin_rules_text(), false);
  if (!rules) return std::fprintf(stderr, "rules: %s\n", rules.error().c_str()), 1;
  const zevo::Tool* codex = nullptr;
  for (const auto& t : rules->tools)
    if (t.id == "codex") codex = &t;
  const auto& files = codex->variants.at(1).files;

  fs::path home = fs::temp_directory_path() / fmt::format("zevo-patch-bench-{}", ::getpid());
  fs::create_directories(home);
  const std::string config = big_config(1 << 20);
  long before = peak_kib();

  std::vector<double> ms;
  for (int i = 0; i < repeats; ++i) {
    std::ofstream(home / "config.toml", std::ios::binary | std::ios::trunc) << config;
    auto start = Clock::now();
    auto written = zevo::apply_file_rules(rules->endpoints, files, home, home,
                                          {"sk-bench", "gpt-6.2-sol", "high", {}, {}, {}, {}});
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!written) return std::fprintf(stderr, "apply: %s\n", written.error().c_str()), 1;
  }
  std::uintmax_t size = fs::file_size(home / "config.toml");
  fs::remove_all(home);
  std::sort(ms.begin(), ms.end());
  std::printf("config.toml: %zu bytes in, %ju bytes out, %d applies\n", config.size(), size, repeats);
  std::printf("apply: median %.1f ms, best %.1f ms, worst %.1f ms\n", ms[ms.size() / 2], ms.front(), ms.back());
  std::printf("peak memory: %ld KiB (%ld KiB before the first apply)\n", peak_kib(), before);
  return 0;
}
