#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "testing/child_descriptors.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

using namespace std::chrono_literals;

TEST(RunProcess, CapturesOutputAndHowItEnded) {
  auto r = run_process({"sh", "-c", "printf 'a\\nb'; printf oops >&2; exit 3"}, {.capture_stderr = true});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, "a\nb");
  EXPECT_EQ(r->err, "oops");
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_FALSE(r->timed_out);

  auto killed = run_process({"sh", "-c", "kill -TERM $$"});
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->signal, SIGTERM);
  EXPECT_FALSE(killed->exit_code);
}

TEST(RunProcess, OutputLargerThanAPipeDoesNotStallIt) {
  auto r = run_process({"head", "-c", "300000", "/dev/zero"}, {.deadline = 60s});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->out.size(), 300000u);

  auto capped = run_process({"head", "-c", "300000", "/dev/zero"}, {.deadline = 60s, .max_output = 1000});
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->out.size(), 1000u);
  EXPECT_EQ(capped->exit_code, 0);
}

TEST(RunProcess, DeadlineKillsTheWholeGroup) {
  testing::TempDir dir;
  auto pidfile = dir / "child.pid";
  // The shell starts a grandchild and waits; both must be gone after the deadline.
  auto r = run_process({"sh", "-c", "sleep 60 & echo $! > \"$0\"; echo started; wait", pidfile.string()},
                       {.deadline = 500ms});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->out, "started\n");
  pid_t grandchild = std::stoi(testing::read_file(pidfile));
  // A killed orphan is at most a zombie until its new parent reaps it.
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) break;
    if (line.find(") Z") != std::string::npos) break;
    std::this_thread::sleep_for(10ms);
    ASSERT_LT(i, 499) << "grandchild still running";
  }
}

// A descriptor some library opened without close-on-exec still stays here.
TEST(RunProcess, ProgramGetsNothingBeyondTheStandardThree) {
  int leaky[2];
  ASSERT_EQ(::pipe(leaky), 0);
  auto r = run_process({"ls", "-l", "/proc/self/fd"});
  ::close(leaky[0]);
  ::close(leaky[1]);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(testing::fd_targets(r->out), std::vector<std::string>{});
}

TEST(RunProcess, MissingProgramIsAnError) {
  EXPECT_FALSE(run_process({"/nonexistent/zevo-no-such-program"}));
  EXPECT_FALSE(run_process({}));
}

}  // namespace
}  // namespace zevo
