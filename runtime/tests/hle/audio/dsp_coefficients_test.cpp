// Where "dsp_coef.bin" is looked for, its checks and messages, and the table shipped in the assets.
#include "hle/audio/dsp_coefficients.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "support/temp_folder.h"

namespace {
using AxDspHle::LocateCoefficientFile;
using AxDspHle::ReadCoefficientFile;

// Runs the action and hands back the text of the std::runtime_error it throws, or an empty string
// when it throws nothing. A call that wrongly succeeds therefore fails the comparison with the
// expected message. Exceptions of other types pass through to the test framework.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return {};
}

class CoefficientFile : public testing::Test {
 protected:
  // Fills the file with a dummy byte, since these tests depend on where a file lies and how long
  // it is, not on its contents.
  void Put(const std::filesystem::path& path, size_t byteCount) {
    test_support::WriteFile(path, std::string(byteCount, 'x'));
  }

  test_support::TempFolder folder_;
  // Members are initialised in order of declaration, so folder_ has to stay above the paths built
  // from it, and work_ above nested_.
  std::filesystem::path exe_ = folder_ / "bin";
  std::filesystem::path work_ = folder_ / "work";
  std::filesystem::path nested_ = work_ / "runtime" / "assets" / "dsp" / "dsp_coef.bin";
};

TEST_F(CoefficientFile, TheCopyBesideTheExecutableWinsOverTheNestedOne) {
  Put(exe_ / "dsp_coef.bin", 4096);
  Put(nested_, 4096);
  EXPECT_EQ(LocateCoefficientFile(exe_, work_), exe_ / "dsp_coef.bin");
  // With the first copy gone, the same call has to fall through to the nested one.
  std::filesystem::remove(exe_ / "dsp_coef.bin");
  EXPECT_EQ(LocateCoefficientFile(exe_, work_), nested_);
  // Without an executable directory the search still goes on to the working directory.
  EXPECT_EQ(LocateCoefficientFile(std::nullopt, work_), nested_);
}

TEST_F(CoefficientFile, ParentsOfTheWorkingDirectoryAreNotSearched) {
  // The file lies at the right relative path but one level above work_, so a search that climbed
  // to the parent would find it.
  Put(folder_ / "runtime" / "assets" / "dsp" / "dsp_coef.bin", 4096);
  std::filesystem::create_directories(work_);
  std::filesystem::create_directories(exe_);
  EXPECT_EQ(ErrorOf([&] { LocateCoefficientFile(exe_, work_); }),
            "Missing bundled Wii DSP coefficient ROM (dsp_coef.bin)");
  EXPECT_EQ(ErrorOf([&] { LocateCoefficientFile(std::nullopt, {}); }),
            "Missing bundled Wii DSP coefficient ROM (dsp_coef.bin)");
}

TEST_F(CoefficientFile, OnlyExactlyFourThousandNinetySixBytesAreAccepted) {
  // An empty file, one byte short and one byte over; 4096 bytes are 2048 entries of two bytes
  // each.
  for (size_t size : {0u, 4095u, 4097u}) {
    const std::filesystem::path file = folder_ / ("coef" + std::to_string(size));
    Put(file, size);
    EXPECT_EQ(ErrorOf([&] { ReadCoefficientFile(file); }),
              "Bundled Wii DSP coefficient ROM has an invalid size: " + file.string());
  }
  // A missing file is reported with the same message as one of the wrong size.
  EXPECT_EQ(ErrorOf([&] { ReadCoefficientFile(folder_ / "absent"); }),
            "Bundled Wii DSP coefficient ROM has an invalid size: " + (folder_ / "absent").string());
}

TEST_F(CoefficientFile, ValuesAreReadBigEndian) {
  std::string bytes(4096, '\0');
  bytes[0] = '\x12';
  bytes[1] = '\x34';
  // Bytes 4094 and 4095 form the last entry, number 2047, so both ends of the table are checked.
  bytes[4094] = '\xFF';
  bytes[4095] = '\x01';
  test_support::WriteFile(folder_ / "coef", bytes);
  const AxDspHle::CoefficientTable table = ReadCoefficientFile(folder_ / "coef");
  EXPECT_EQ(table[0], 0x1234);
  EXPECT_EQ(table[1], 0);
  EXPECT_EQ(table[2047], 0xFF01);
}

// The shipped table: 512 phases of four Q15 taps, each phase summing to 32767; phase 0 passes the current input
// through; phase 256 (halfway) weighs Lanczos-2 at distances 1.5, 0.5, 0.5, 1.5 (−0.06368, 0.57324), which
// normalised to Q15 round to (−2048, 18432, 18432, −2048), one taken off a largest tap for the sum of 32767.
TEST(BundledCoefficients, AreTheWindowedSincTable) {
  const AxDspHle::CoefficientTable table =
      ReadCoefficientFile(std::filesystem::path(BRACKENHOLD_SOURCE_DIR) / "runtime/assets/dsp/dsp_coef.bin");
  for (uint32_t phase = 0; phase < 512; ++phase) {
    int sum = 0;
    // The entries are unsigned, so the cast restores the sign of negative taps: 0xF800 has to
    // count as -2048, not 63488.
    for (uint32_t tap = 0; tap < 4; ++tap) sum += static_cast<int16_t>(table[4 * phase + tap]);
    ASSERT_EQ(sum, 32767) << phase;
  }
  EXPECT_EQ((std::vector<int16_t>(table.begin(), table.begin() + 4)), (std::vector<int16_t>{0, 32767, 0, 0}));
  // Phase 256 starts at entry 4 * 256 = 1024.
  EXPECT_EQ((std::vector<int16_t>(table.begin() + 1024, table.begin() + 1028)),
            (std::vector<int16_t>{-2048, 18432, 18431, -2048}));
}
}  // namespace
