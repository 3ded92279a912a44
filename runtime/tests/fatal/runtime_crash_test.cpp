// The fatal path: popup text and its once-only rule, crash reasons, crash-log content with CR LF line ends,
// the memory dumps written once, and the missing-target stop.
#include "fatal/runtime_crash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cpu/cpu_context.h"
#include "fatal/run_log_directory.h"
#include "memory/memory_regions.h"
#include "startup/fatal_dumpers.h"

namespace {
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class FreshCrashProcess : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

struct PopupCase {
  const char* name;
  std::string cause;
  std::string details;
  std::string expectedMiddle;
};

TEST(FatalPopupTextTest, FramesCauseAndCutsDetailsAt4096Characters) {
  const std::string exact(4096, 'x');
  const std::string longer = exact + "y";
  const PopupCase cases[] = {
      {"empty details", "a runtime exception occurred", "", "No additional details were available."},
      {"empty cause", "", "why", "why"},
      {"exactly 4096", "c", exact, exact},
      {"4097 characters", "c", longer, exact + "\n\n[Additional details were written to the crash log.]"},
  };
  for (const PopupCase& c : cases) {
    const std::string cause = c.cause.empty() ? "a fatal error occurred" : c.cause;
    EXPECT_EQ(RuntimeCrash::FatalPopupText(c.cause, c.details),
              "The game stopped because " + cause + ".\n\n" + c.expectedMiddle +
                  "\n\nSee the Lanternfall Logs folder for the full diagnostic.")
        << c.name;
  }
}

TEST_F(FreshCrashProcess, PopupIsShownOnceAndNeverBlocksHeadlessRuns) {
  EXPECT_EXIT(
      {
        RuntimeCrash::ShowRuntimeFatalPopup("the first cause", "first details");
        RuntimeCrash::ShowRuntimeFatalPopup("the second cause", "second details");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      AllOf(HasSubstr("Lanternfall - Fatal Error\nThe game stopped because the first cause.\n\nfirst details"),
            Not(HasSubstr("second"))));
}

TEST(CrashReasonTest, OnlyPlainWordsNameAFile) {
  for (const char* good : {"exception", "access_violation", "missing_target", "exit", "dvd_fst", "seh"}) {
    EXPECT_TRUE(RuntimeCrash::IsValidCrashReason(good)) << good;
  }
  for (const char* bad : {"", "../escape", "a/b", "Upper", "two words", "line\nbreak", "dot.txt"}) {
    EXPECT_FALSE(RuntimeCrash::IsValidCrashReason(bad)) << bad;
  }
}

TEST_F(FreshCrashProcess, CrashLogHasItsLinesWithCrLfAndDumpsOnce) {
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        SetGuestMemoryDumps(true);
        CpuContext* ctx = GetPersistentCpuContext();
        ctx->r[1] = 0x81700000;
        ctx->r[3] = 0x1234;
        const uint32_t target = 0x80DEAD00;
        RuntimeCrash::WriteCrashArtifacts("first", "the details", &target);
        RuntimeCrash::SetEntryLabel("func_80006310");
        RuntimeCrash::WriteCrashArtifacts("second", "", nullptr);
        RuntimeCrash::WriteCrashArtifacts("../../outside", "", nullptr);
        const std::filesystem::path folder = GetRunLogDirectory();
        const std::string first = ReadFile(folder / "crash_first.txt");
        const std::string second = ReadFile(folder / "crash_second.txt");
        bool ok = first.rfind("[runtime] fatal log\r\n[runtime] reason: first\r\n[runtime] timestamp(seconds): ", 0) == 0;
        ok = ok && first.find("\r\n[runtime] entry: <unknown>\r\n[runtime] details: the details\r\n"
                              "[runtime] guest jump target: 0x80DEAD00\r\n[runtime] The guest jumped to 0x80DEAD00,") !=
                       std::string::npos;
        ok = ok && first.find("[runtime] GPR00-07: r00=0x00000000 r01=0x81700000") != std::string::npos;
        ok = ok && first.find("[runtime] MEM1 snapshot written to ") != std::string::npos;
        ok = ok && first.find("mem1.bin.mem2\r\n") != std::string::npos;
        ok = ok && first.find("\n") == first.find("\r\n") + 1;
        ok = ok && second.find("[runtime] entry: func_80006310\r\n") != std::string::npos;
        ok = ok && second.find("details:") == std::string::npos && second.find("snapshot") == std::string::npos;
        ok = ok && std::filesystem::file_size(folder / "mem1.bin") == 0x1800000;
        ok = ok && std::filesystem::file_size(folder / "mem1.bin.mem2") == 0x8000000;
        ok = ok && std::filesystem::exists(folder / "crash_unknown.txt");
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "crash artifacts written to ");
}

TEST_F(FreshCrashProcess, MissingTargetStopsWithItsReportAndLog) {
  EXPECT_EXIT(
      {
        CpuContext ctx{};
        ctx.lr = 0x80001234;
        RuntimeCrash::FatalMissingGuestTarget(0, &ctx);
      },
      ::testing::ExitedWithCode(1),
      AllOf(HasSubstr("[runtime] InvokeIndirectCpu: target 0x0 not translated (missing function)\n"
                      "[runtime] Caller LR = 0x80001234\n"),
            HasSubstr("[runtime] The guest jumped to address 0 - almost always"),
            HasSubstr("crash artifacts written to "),
            HasSubstr("Caller LR: 0x80001234\n\nA jump to address 0 usually means a virtual call")));
}
}  // namespace
