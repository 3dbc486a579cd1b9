// One client process for a long session: 200 open/close cycles of the game
// window and 1000 page commands in a row (tests/e2e/endurance/EnduranceRun.h
// drives it), under a private Xvfb with no window manager, against the
// stand-in operator on the test's fixed port 18701. What the process tree
// costs after the first cycle and at the end (its PSS without the share of
// mapped files, the client's descriptors and threads) must be the same
// within a margin, and the client must still answer and quit with exit
// code 0.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/e2e/endurance/EnduranceRun.h"
#include "tests/support/VirtualDisplay.h"

namespace {

constexpr int kPort = 18701;
constexpr int kCycles = 200;

// A level after the first cycle and at the end: the end may lie above the
// first by 10 % at most. For the client's descriptors and threads (a few
// dozen), 10 % is less than one now and then, while GLib and WebKit start
// and end a helper thread, or open a descriptor for a moment, on their own
// schedule: there the margin is at least 2. A leak of one descriptor or
// thread a game window adds 200 and shows either way.
long Allowed(long first) { return first + std::max(first / 10, 2L); }

std::string Report(const char* when, const EnduranceSample& s) {
  char line[256];
  std::snprintf(line, sizeof line,
                "%s: PSS %.1f MiB, of it anonymous and shared %.1f MiB (%d web processes); client fds %d, threads %d",
                when, s.pssKb / 1024.0, s.ownKb / 1024.0, s.webProcesses, s.fds, s.threads);
  return line;
}

TEST(EnduranceE2E, TwoHundredGamesAndAThousandCommandsInOneClient) {
  const auto began = std::chrono::steady_clock::now();
  char dir[] = "/tmp/torvane-endurance-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  VirtualDisplay display;
  ASSERT_TRUE(display.Start());
  {
    EnduranceRun run({dir, std::string(std::getenv("TORVANE_TEST_BIN")) + "/torvane-endurance-client", kPort, {}, {}});
    ASSERT_EQ(run.Start(), "") << run.Stderr();

    ASSERT_EQ(run.Cycle(), "") << "cycle 1\n" << run.Screenshot("cycle-1") << "\n" << run.Stderr();
    EXPECT_TRUE(run.WaitDescriptorsSteady(7000, 30000)) << "the client's descriptors never stayed the same for 7 s";
    const EnduranceSample first = run.Sample();
    std::printf("%s\n", Report("after the first cycle", first).c_str());
    for (int cycle = 2; cycle <= kCycles; ++cycle) {
      std::string error = run.Cycle();
      ASSERT_EQ(error, "") << "cycle " << cycle << "\n" << run.Screenshot("cycle-" + std::to_string(cycle)) << "\n"
                           << run.Stderr();
    }
    const EnduranceSample cycled = run.Sample();
    std::printf("%s\n", Report("after 200 cycles", cycled).c_str());
    ASSERT_EQ(run.Commands(), "") << run.Screenshot("commands") << "\n" << run.Stderr();
    const EnduranceSample last = run.Sample();
    std::printf("%s\n", Report("after the commands", last).c_str());
    std::printf("parts after the first cycle: %s\nparts at the end: %s\n", first.parts.c_str(), last.parts.c_str());

    // The tree's PSS without its share of mapped files: that share moves by
    // tens of MiB whenever another WebKit program on the machine starts or
    // ends, while what the client and its web processes allocate (anonymous
    // memory, the shared memory between them) moves only with what they do.
    EXPECT_LE(last.ownKb, first.ownKb + first.ownKb / 10) << "the tree's memory grew";
    EXPECT_LE(last.fds, Allowed(first.fds)) << "the client's descriptors grew";
    EXPECT_LE(last.threads, Allowed(first.threads)) << "the client's threads grew";
    // Each game window's web process ends with its window.
    EXPECT_EQ(last.webProcesses, first.webProcesses);

    // Still answering: the launcher's quit command asks, OK ends with 0.
    EXPECT_EQ(run.Quit(), "") << run.Screenshot("quit") << "\n" << run.Stderr();
  }
  std::printf("run time %.0f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  if (!::testing::Test::HasFailure() && !std::getenv("TORVANE_E2E_KEEP"))
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

}  // namespace
