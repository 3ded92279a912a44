// Kills a writing child process at many random points, for tests that a write is whole after any crash.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

namespace test_support {
struct KillPoints {
  // Runs in each forked child and never returns; it writes in a loop.
  std::function<void()> child;
  // Called after each kill, with the kill point's number; it checks what the child left.
  std::function<void(int killPoint)> inspect;
  // Whether the children got far enough (a write committed), so that the kills may stop.
  std::function<bool()> progressed;
};

// Forks, kills with SIGKILL after up to 4 ms and inspects until at least 50 kills landed and the children
// progressed, for at least 3 seconds and (on a loaded machine) at most 60. Returns the number of kill points.
inline int RunKillPoints(const KillPoints& run) {
  constexpr auto kTestBudget = std::chrono::seconds(3);
  constexpr auto kLoadedMachineBudget = std::chrono::seconds(60);
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayMicros(0, 4000);
  const auto start = std::chrono::steady_clock::now();
  int killPoints = 0;
  auto enough = [&] {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return elapsed >= kLoadedMachineBudget || (elapsed >= kTestBudget && killPoints >= 50 && run.progressed());
  };
  while (!enough() && !::testing::Test::HasFatalFailure()) {
    const pid_t child = ::fork();
    if (child < 0) {
      ADD_FAILURE() << "fork failed";
      break;
    }
    if (child == 0) {
      run.child();
      ::_exit(100);
    }
    ::usleep(static_cast<useconds_t>(delayMicros(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) {
      ADD_FAILURE() << "the writing child stopped on its own with " << WEXITSTATUS(status);
      break;
    }
    ++killPoints;
    run.inspect(killPoints);
  }
  EXPECT_GE(killPoints, 50);
  EXPECT_TRUE(run.progressed()) << "no write ever committed";
  return killPoints;
}
}  // namespace test_support
