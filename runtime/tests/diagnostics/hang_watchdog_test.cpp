// The hang watchdog: its period from the environment, the capped dump file, and the first dump one period in.
#include "diagnostics/hang_watchdog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "config/config_paths.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
using namespace std::chrono_literals;

TEST(HangWatchdog, PeriodFromTheEnvironmentValue) {
  const std::pair<const char*, std::optional<std::chrono::seconds>> cases[] = {
      {"1", 2s}, {"0", 2s}, {"-5", 2s}, {"2", 2s}, {"3", 3s}, {"10", 10s}, {"2147483647", 2147483647s},
      {"", std::nullopt}, {nullptr, std::nullopt}};
  for (const auto& [value, period] : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(HangWatchdog::PeriodFromValue(value), period) << value;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << value;
  }
}

TEST(HangWatchdog, TextThatIsNoWholeNumberIsRefusedWithAMessage) {
  for (const char* value : {"soon", "10s", " 10", "+5", "1.5", "2147483648", "99999999999999999999", "-"}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(HangWatchdog::PeriodFromValue(value), std::nullopt) << value;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[hang-dump] TORVIK_HANG_DUMP is not a whole number of seconds; the hang watchdog stays off\n")
        << value;
  }
}

class HangWatchdogFiles : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(testing::TempDir()) / ("hang-" + std::to_string(std::random_device{}()));
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  static std::string Contents(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
  }
  std::filesystem::path folder_;
};

TEST_F(HangWatchdogFiles, DumpFileIsAppendedAndCapped) {
  const std::filesystem::path file = folder_ / "Logs" / HangWatchdog::kDumpFileName;
  const std::string first(60, 'a');
  const std::string second(30, 'b');
  const std::string third(20, 'c');
  ASSERT_TRUE(HangWatchdog::AppendToDumpFile(file, first, 100));
  ASSERT_TRUE(HangWatchdog::AppendToDumpFile(file, second, 100));
  EXPECT_EQ(Contents(file), first + second);
  ASSERT_TRUE(HangWatchdog::AppendToDumpFile(file, third, 100));
  EXPECT_EQ(Contents(file), third);
}

TEST_F(HangWatchdogFiles, FirstDumpComesOnePeriodAfterStart) {
  const std::filesystem::path file = folder_ / "Logs" / HangWatchdog::kDumpFileName;
  HangWatchdog::Options options;
  options.period = 400ms;
  options.sources.currentTranslatedAddress = [] { return 0x80006310u; };
  options.sources.currentGuestThread = [] { return 0u; };
  options.sources.peek16 = [](uint32_t) { return std::optional<uint16_t>(); };
  options.sources.peek32 = [](uint32_t) { return std::optional<uint32_t>(0); };
  options.sources.fiberOf = [](uint32_t) { return std::optional<Fiber::GuestFiber>(); };
  options.dumpFile = [file] { return file; };

  testing::internal::CaptureStderr();
  const auto started = std::chrono::steady_clock::now();
  {
    HangWatchdog::Watchdog watchdog(options);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(file));
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() - started < 5s) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
  }
  const std::string printed = testing::internal::GetCapturedStderr();
  const std::string expected =
      "\n===== [hang-dump #1] =====\n"
      "[hang-dump] current translated target: 0x80006310  current guest thread: 0x0\n";
  EXPECT_EQ(Contents(file).substr(0, expected.size()), expected);
  EXPECT_EQ(printed.substr(0, expected.size()), expected);
}
}  // namespace

namespace {
using namespace std::chrono_literals;

// The process's watchdog as static initialisation starts it: guest memory read through the real tables, the file
// under the user-data directory.
void RunProcessWatchdogForOnePeriod() {
  setenv(HangWatchdog::kEnvironmentVariable, "1", 1);
  Memory::Init(Memory::Config::WiiDefaults());
  Memory::Write32(HangDump::kActiveThreadQueueAddress, 0);
  HangWatchdog::StartFromEnvironment();
  std::this_thread::sleep_for(2500ms);
  const std::filesystem::path file = RuntimeConfigFile::ApplicationDataDirectory() / "Logs" / "hang_dump.txt";
  std::exit(std::filesystem::exists(file) ? 0 : 1);
}

TEST(HangWatchdogDeathTest, ProcessWatchdogDumpsAfterTwoSeconds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunProcessWatchdogForOnePeriod(), testing::ExitedWithCode(0),
              "\n===== \\[hang-dump #1\\] =====\n"
              "\\[hang-dump\\] current translated target: 0x0  current guest thread: 0x0\n$");
}
}  // namespace
