// The hang watchdog: its period from the environment, the capped dump file, and the first dump one period in.
#include "diagnostics/hang_watchdog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "config/config_paths.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "support/death_test_style.h"

namespace {
using namespace std::chrono_literals;

// Checks how the watchdog gets its period, how its dump file grows, and when dumps are written.
// The dump loop is driven in three ways: directly with a fake sleep, on a real thread owned by a
// Watchdog object, and through StartFromEnvironment in a child process. The first two use fixed
// sources that yield nothing but header lines, so the start of the file can be compared exactly.
TEST(HangWatchdog, PeriodFromTheEnvironmentValue) {
  // Numbers below 2 are raised to 2 seconds, negative ones included, and 2147483647 is still
  // accepted. Empty text and a null pointer both mean no watchdog, without a message.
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
  // The whole text must be digits with at most a leading minus: a leading space, a plus sign or a
  // unit is refused. 2147483648 is one above the largest accepted value, and the 20-digit number
  // does not fit 64 bits either.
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
    // The random suffix keeps runs that share a temporary directory apart. The folder is only
    // named here; the code under test has to create it along with Logs.
    folder_ = std::filesystem::path(testing::TempDir()) / ("hang-" + std::to_string(std::random_device{}()));
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code reports failure through it instead of throwing, so cleanup
    // cannot fail a test.
    std::filesystem::remove_all(folder_, ignored);
  }
  // Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string.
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
  // 60 + 30 = 90 bytes fit under the cap of 100, but 20 more would make 110, so the file starts
  // again with only the new text.
  ASSERT_TRUE(HangWatchdog::AppendToDumpFile(file, third, 100));
  EXPECT_EQ(Contents(file), third);
}

// Every 32-bit read gives 0, so the thread queue looks empty and a dump ends after its header
// lines.
HangWatchdog::Options FixedStateOptions(const std::filesystem::path& file) {
  HangWatchdog::Options options;
  options.period = 400ms;
  options.sources.currentTranslatedAddress = [] { return 0x80006310u; };
  options.sources.currentGuestThread = [] { return 0u; };
  options.sources.peek16 = [](uint32_t) { return std::optional<uint16_t>(); };
  options.sources.peek32 = [](uint32_t) { return std::optional<uint32_t>(0); };
  options.sources.fiberOf = [](uint32_t) { return std::optional<Fiber::GuestFiber>(); };
  // Holds its own copy of the path, so the options stay usable after the caller's variable is
  // gone.
  options.dumpFile = [file] { return file; };
  return options;
}

constexpr const char* kFirstDumpHeader =
    "\n===== [hang-dump #1] =====\n"
    "[hang-dump] current translated target: 0x80006310  current guest thread: 0x0\n";

TEST_F(HangWatchdogFiles, EveryDumpFollowsAFullPeriod) {
  const std::filesystem::path file = folder_ / "Logs" / HangWatchdog::kDumpFileName;
  // A fake clock: each sleep is recorded with what had been written when it began; the third one stops.
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<bool> writtenBefore;
  testing::internal::CaptureStderr();
  // Run executes on the test's own thread and ends when the sleep function returns false. Sleeps 1
  // and 2 return true and are each followed by a dump; the third returns false, so no dump #3
  // appears.
  HangWatchdog::Watchdog::Run(FixedStateOptions(file), [&](std::chrono::milliseconds period) {
    sleeps.push_back(period);
    writtenBefore.push_back(std::filesystem::exists(file));
    return sleeps.size() < 3;
  });
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{400ms, 400ms, 400ms}));
  // No file at the first sleep shows that nothing is dumped at startup; it exists by the second.
  EXPECT_EQ(writtenBefore, (std::vector<bool>{false, true, true}));
  const std::string contents = Contents(file);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(contents.rfind(kFirstDumpHeader, 0), 0u);
  EXPECT_NE(contents.find("\n===== [hang-dump #2] =====\n"), std::string::npos);
  EXPECT_EQ(contents.find("[hang-dump #3]"), std::string::npos);
  EXPECT_EQ(printed, contents);
}

TEST_F(HangWatchdogFiles, WatchdogThreadDumpsAndStopsWithItsOwner) {
  const std::filesystem::path file = folder_ / "Logs" / HangWatchdog::kDumpFileName;
  HangWatchdog::Options options = FixedStateOptions(file);
  options.period = 20ms;
  testing::internal::CaptureStderr();
  {
    HangWatchdog::Watchdog watchdog(options);
    // The deadline bounds the wait if no dump ever appears; the content check below then fails.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
  }  // joins: a watchdog that ignored its stop would hang here
  testing::internal::GetCapturedStderr();
  // The file may exist before its dump is complete, so it is read only after the block has joined
  // the watchdog thread.
  EXPECT_EQ(Contents(file).rfind(kFirstDumpHeader, 0), 0u);
}
}  // namespace

namespace {
using namespace std::chrono_literals;

// The process's watchdog as static initialisation starts it: guest memory read through the real tables, the file
// under the user-data directory.
void RunProcessWatchdogForOnePeriod() {
  // A value of 1 is raised to the 2-second minimum, so the first dump is due well within the
  // 30-second wait.
  setenv(HangWatchdog::kEnvironmentVariable, "1", 1);
  Memory::Init(Memory::Config::WiiDefaults());
  // A zero queue head makes the dump stop after the header, as the expected output requires.
  Memory::Write32(HangDump::kActiveThreadQueueAddress, 0);
  const std::filesystem::path file = RuntimeConfigFile::ApplicationDataDirectory() / "Logs" / "hang_dump.txt";
  std::error_code ignored;
  // A file left by an earlier run would end the wait at once and pass for a fresh dump.
  std::filesystem::remove(file, ignored);
  HangWatchdog::StartFromEnvironment();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  std::exit(std::filesystem::exists(file) ? 0 : 1);
}

TEST(HangWatchdogDeathTest, ProcessWatchdogDumpsIntoTheLogsFolder) {
  // This style runs the test again in a new process, so the environment change and the
  // process-wide watchdog stay out of the parent.
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  EXPECT_EXIT(RunProcessWatchdogForOnePeriod(), testing::ExitedWithCode(0),
              "\n===== \\[hang-dump #1\\] =====\n"
              "\\[hang-dump\\] current translated target: 0x0  current guest thread: 0x0\n$");
}
}  // namespace
