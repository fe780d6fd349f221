// The driver of the fuzz targets in the sanitizer build (the test suite's
// short runs): runs every seed, then random mutations of the seeds until the
// time is up. No coverage feedback; scripts/fuzz runs the real fuzzer.
//   fuzz_<target> [-seconds=N] [-runs=N] SEED_FILE_OR_DIR...
// A crashing input is written to ./smoke-crash-<pid> before the process dies.
// Without sanitizers (a plain build) only an abort saves the input.
#include <fcntl.h>
#include <unistd.h>
#if ZEVO_SMOKE_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::string current;  // the input being run

// Also called from the abort signal (a target's own check, an escaped exception).
void save_current() {
  std::string name = "smoke-crash-" + std::to_string(::getpid());
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    [[maybe_unused]] ssize_t n = ::write(fd, current.data(), current.size());
    ::close(fd);
  }
  std::fprintf(stderr, "smoke: the crashing input (%zu bytes) is in %s\n", current.size(), name.c_str());
}

void on_abort(int) {
  save_current();
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

void run(const std::string& input) {
  current = input;
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(current.data()), current.size());
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Mutator {
 public:
  explicit Mutator(const std::vector<std::string>& seeds) : seeds_(seeds) {}

  std::string next() {
    std::string s = seeds_.empty() ? std::string() : seeds_[pick(seeds_.size())];
    for (std::size_t i = 0, n = 1 + pick(4); i < n; ++i) mutate(s);
    return s;
  }

 private:
  const std::vector<std::string>& seeds_;
  std::mt19937_64 rng_{20261216};

  std::size_t pick(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }

  void mutate(std::string& s) {
    static const char* const kTokens[] = {"0", "-1", "1e999", "18446744073709551616", "\"", "\\u0000", "{", "}",
                                          "[", "]", ":", ",", "\r\n", "\n\n", "\0", "\xff", "null", "=", "."};
    std::size_t at = pick(s.size() + 1);
    switch (pick(6)) {
      case 0:
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
        break;
      case 1:
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng_());
        break;
      case 2:
        s.erase(at, 1 + pick(16));
        break;
      case 3: {
        const char* t = kTokens[pick(std::size(kTokens))];
        s.insert(at, t, std::max<std::size_t>(1, std::char_traits<char>::length(t)));
        break;
      }
      case 4: {  // repeat a piece of the input
        std::size_t from = pick(s.size() + 1), len = pick(std::min<std::size_t>(s.size() - from, 64) + 1);
        std::string piece = s.substr(from, len);
        for (std::size_t k = 0, n = 1 + pick(8); k < n && s.size() < (1u << 20); ++k) s.insert(at, piece);
        break;
      }
      default: {  // a piece of another seed
        if (seeds_.empty()) break;
        const std::string& other = seeds_[pick(seeds_.size())];
        std::size_t from = pick(other.size() + 1);
        s.insert(at, other.substr(from, pick(other.size() - from + 1)));
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  long runs = -1;
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.starts_with("-seconds=")) {
      seconds = std::stod(arg.substr(9));
    } else if (arg.starts_with("-runs=")) {
      runs = std::stol(arg.substr(6));
    } else if (fs::is_directory(arg)) {
      for (const auto& e : fs::directory_iterator(arg))
        if (e.is_regular_file()) seeds.push_back(read(e.path()));
    } else {
      seeds.push_back(read(arg));
    }
  }
#if ZEVO_SMOKE_SANITIZED
  __sanitizer_set_death_callback(save_current);
#endif
  std::signal(SIGABRT, on_abort);
  for (const auto& seed : seeds) run(seed);
  Mutator mutator(seeds);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long done = 0;
  while ((runs < 0 || done < runs) && std::chrono::steady_clock::now() < end) {
    run(mutator.next());
    ++done;
  }
  std::printf("smoke: %zu seeds and %ld mutated inputs ran\n", seeds.size(), done);
  return 0;
}
