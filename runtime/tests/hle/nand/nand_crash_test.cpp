// A child process saves through the real NAND path in a loop and is killed with SIGKILL at many points;
// after every kill the save must be one complete version, never torn or lost.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "hle/nand/nand_api.h"
#include "hle/nand/nand_guest_fixture.h"
#include "hle/nand/nand_test_support.h"
#include "support/kill_points.h"

namespace {
using namespace nand_test;

constexpr uint32_t kSaveBytes = 192 * 1024;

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
  int64_t lastVersion = 0;
  const int killPoints = test_support::RunKillPoints({
      [&] { SaveForever(static_cast<uint32_t>(lastVersion + 1)); },
      [&](int killPoint) {
        const int64_t version = VersionOf(ReadFile(Host("qzsav.dat")));
        ASSERT_GE(version, lastVersion) << "torn or lost save after kill point " << killPoint;
        lastVersion = version;
      },
      [&] { return lastVersion > 0; },
  });
  std::printf("[crash test] %d kill points, save reached version %lld\n", killPoints,
              static_cast<long long>(lastVersion));
}
}  // namespace
