// A child process saves through the real NAND path in a loop and is killed with SIGKILL at many points;
// after every kill the save must be one complete version, never torn or lost.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "hle/nand/nand_api.h"
#include "hle/nand/nand_guest_fixture.h"
#include "hle/nand/nand_test_support.h"

namespace {
using namespace nand_test;

constexpr uint32_t kSaveBytes = 192 * 1024;
constexpr auto kTestBudget = std::chrono::seconds(3);
// On a loaded machine the children get less done: go on past the budget until enough kills landed and a save
// committed, up to this.
constexpr auto kLoadedMachineBudget = std::chrono::seconds(60);

// Version v of the save: a header naming v, then bytes that depend on v and their position.
std::string SaveImage(uint32_t version) {
  std::string image(kSaveBytes, '\0');
  std::snprintf(image.data(), 16, "v=%010u", version);
  for (uint32_t i = 16; i < kSaveBytes; ++i) image[i] = static_cast<char>((i * 131u + version * 7u) >> 3);
  return image;
}

// The version a file holds, or -1 when it is not one complete version.
int64_t VersionOf(const std::string& bytes) {
  unsigned version = 0;
  if (bytes.size() != kSaveBytes || std::sscanf(bytes.c_str(), "v=%10u", &version) != 1) return -1;
  return bytes == SaveImage(version) ? version : -1;
}

class NandCrash : public NandGuestTest {
 protected:
  [[noreturn]] void SaveForever(uint32_t firstVersion) {
    const uint32_t path = PathArg("qzsav.dat");
    for (uint32_t version = firstVersion;; ++version) {
      PutBytes(kBuffer, SaveImage(version));
      if (NANDOpen_HLE(path, kFileInfo, 2) != 0) ::_exit(2);
      // Two writes, so a kill can also land between them.
      if (NANDWrite_HLE(kFileInfo, kBuffer, kSaveBytes / 2) != kSaveBytes / 2) ::_exit(3);
      if (NANDWrite_HLE(kFileInfo, kBuffer + kSaveBytes / 2, kSaveBytes / 2) != kSaveBytes / 2) ::_exit(4);
      if (NANDClose_HLE(kFileInfo) != 0) ::_exit(5);
    }
  }
};

TEST_F(NandCrash, EveryKillLeavesTheOldOrTheNewSave) {
  WriteFile(Host("qzsav.dat"), SaveImage(0));
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayMicros(0, 4000);
  const auto start = std::chrono::steady_clock::now();
  int killPoints = 0;
  int64_t lastVersion = 0;
  auto enough = [&] {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return elapsed >= kLoadedMachineBudget || (elapsed >= kTestBudget && killPoints >= 50 && lastVersion > 0);
  };
  while (!enough()) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) SaveForever(static_cast<uint32_t>(lastVersion + 1));
    ::usleep(static_cast<useconds_t>(delayMicros(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped on its own with " << WEXITSTATUS(status);
    ++killPoints;
    const int64_t version = VersionOf(ReadFile(Host("qzsav.dat")));
    ASSERT_GE(version, lastVersion) << "torn or lost save after kill point " << killPoints;
    lastVersion = version;
  }
  std::printf("[crash test] %d kill points, save reached version %lld\n", killPoints,
              static_cast<long long>(lastVersion));
  EXPECT_GE(killPoints, 50);
  EXPECT_GT(lastVersion, 0) << "no save ever committed";
}
}  // namespace
