// The fatal path's hooks: a crash log holds the installed sections in their order after its text lines (the
// snapshot only in the first), none without hooks; the exit hooks run at process exit.
#include "fatal/fatal_path_hooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cpu/cpu_context.h"
#include "fatal/run_log_directory.h"
#include "fatal/runtime_crash.h"
#include "support/temp_folder.h"
#include "support/death_test_style.h"

namespace {
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Registers small tagged printers as fatal-path hooks and checks where their output lands: the
// section hooks in the crash log files, the exit hooks on stderr. Both sets are installed inside
// death-test children, so the parent process keeps its own hooks. The child that writes crash logs
// reads them back itself and reports the verdict through its exit code. The section hooks compare
// the pointer they receive with this context's address, which shows whether the installed
// persistent context reached them.
CpuContext g_persistent{};

const CpuContext* Persistent() { return &g_persistent; }
const char* Named(const CpuContext* ctx) { return ctx == &g_persistent ? "persistent" : "other"; }

void Heuristics(std::ostream& out, const CpuContext* ctx, const uint32_t* jumpTarget) {
  out << "[test] heuristics " << Named(ctx) << ' ' << (jumpTarget != nullptr ? "target" : "none") << std::endl;
}
void CpuState(std::ostream& out, const CpuContext* ctx) { out << "[test] cpu state " << Named(ctx) << std::endl; }
// Prints the file name alone, because the run folder before it differs from process to process.
void Snapshot(std::ostream& out, const std::filesystem::path& mem1Path) {
  out << "[test] snapshot " << mem1Path.filename().string() << std::endl;
}
void CleanExit() { std::fputs("[test] clean exit\n", stderr); }
void FaultSummary() { std::fputs("[test] fault summary\n", stderr); }

constexpr RuntimeCrash::FatalPathHooks kSections{
    .persistentContext = &Persistent,
    .crashHeuristics = &Heuristics,
    .cpuState = &CpuState,
    .guestMemorySnapshot = &Snapshot,
};
constexpr RuntimeCrash::FatalPathHooks kExitHooks{.cleanExit = &CleanExit, .faultSummary = &FaultSummary};
// Installing this replaces the earlier set as a whole, which is how the third log below ends up
// without sections.
constexpr RuntimeCrash::FatalPathHooks kNone{};

class FatalPathHooksTest : public ::testing::Test {
 protected:
  // The threadsafe style starts the test binary again for each child, so installed hooks and
  // once-only state do not carry over between cases.
  test_support::ScopedDeathTestStyle deathTestStyle_{"threadsafe"};
};

// The hooks end their lines with a plain LF, yet the logs are expected to hold CR LF. Matching
// with ends_with also proves that nothing follows the last section: the second log must stop after
// the CPU state, without a snapshot line.
TEST_F(FatalPathHooksTest, CrashLogsHoldTheInstalledSectionsInOrder) {
  EXPECT_EXIT(
      {
        RuntimeCrash::InstallFatalPathHooks(kSections);
        const uint32_t target = 0x80DEAD00;
        RuntimeCrash::WriteCrashArtifacts("first", "", &target);
        RuntimeCrash::WriteCrashArtifacts("second", "", nullptr);
        RuntimeCrash::InstallFatalPathHooks(kNone);
        RuntimeCrash::WriteCrashArtifacts("third", "", nullptr);
        const std::filesystem::path folder = GetRunLogDirectory();
        const std::string first = test_support::ReadFile(folder / "crash_first.txt");
        const std::string second = test_support::ReadFile(folder / "crash_second.txt");
        const std::string third = test_support::ReadFile(folder / "crash_third.txt");
        const std::string entry = "[runtime] entry: <unknown>\r\n";
        bool ok = first.ends_with("[runtime] guest jump target: 0x80DEAD00\r\n[test] heuristics persistent target\r\n"
                                  "[test] cpu state persistent\r\n[test] snapshot mem1.bin\r\n");
        ok = ok && second.ends_with(entry + "[test] heuristics persistent none\r\n[test] cpu state persistent\r\n");
        ok = ok && third.ends_with(entry);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "crash artifacts written to ");
}

struct ExitCase {
  const char* name;
  bool fatalErrorReported;
  const char* expected;
  const char* absent;
};

// The exit code is set to 0 first, as a non-zero one would count as a fatal end and write a crash
// log. With an error already reported, the clean-exit hook is skipped and only the fault summary
// runs.
TEST_F(FatalPathHooksTest, ExitHooksRunAtProcessExit) {
  const ExitCase cases[] = {
      {"clean exit", false, "[test] clean exit\n[test] fault summary\n", "crash artifacts"},
      {"after a reported fatal error", true, "[test] fault summary\n", "[test] clean exit"},
  };
  for (const ExitCase& c : cases) {
    EXPECT_EXIT(
        {
          RuntimeCrash::InstallFatalPathHooks(kExitHooks);
          RuntimeCrash::InstallFatalPathHandlers();
          if (c.fatalErrorReported) RuntimeCrash::MarkFatalErrorReported();
          RuntimeCrash::SetRuntimeExitCode(0);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), AllOf(HasSubstr(c.expected), Not(HasSubstr(c.absent))))
        << c.name;
  }
}
}  // namespace
