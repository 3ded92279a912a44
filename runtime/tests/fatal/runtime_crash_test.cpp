// The fatal path: popup text and its once-only rule, crash reasons, crash-log content with CR LF line ends,
// the memory dumps written once, and the missing-target stop.
#include "fatal/runtime_crash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_paths.h"
#include "cpu/cpu_context.h"
#include "fatal/run_log_directory.h"
#include "memory/memory_regions.h"
#include "platform/file_size_limit.h"
#include "startup/fatal_dumpers.h"
#include "support/text_order.h"
#include "support/death_test_style.h"

namespace {
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs each way a process can end fatally in a death-test child, then checks the popup text on
// stderr and the crash log in the child's run folder. Some children read their own files and fold
// the checks into an exit code; for the process-end cases the parent finds the folder by comparing
// the "Logs" listing before and after. Files are read in binary mode so that CR LF stays visible,
// and a file that cannot be opened reads as empty text, which fails the content checks.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Each child is a newly started process, so the popup's once-only rule, the entry label, the dumps
// and the run folder all begin unset.
class FreshCrashProcess : public ::testing::Test {
 protected:
  test_support::ScopedDeathTestStyle deathTestStyle_{"threadsafe"};
};

struct PopupCase {
  const char* name;
  std::string cause;
  std::string details;
  std::string expectedMiddle;
};

// The limit is inclusive: 4096 characters pass unchanged, while 4097 lose the last one and gain
// the note about the crash log. Empty details get a placeholder sentence.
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
    // An empty cause is replaced by a general phrase, so the sentence stays complete.
    const std::string cause = c.cause.empty() ? "a fatal error occurred" : c.cause;
    EXPECT_EQ(RuntimeCrash::FatalPopupText(c.cause, c.details),
              "The game stopped because " + cause + ".\n\n" + c.expectedMiddle +
                  "\n\nSee the Lanternfall Logs folder for the full diagnostic.")
        << c.name;
  }
}

// The popup text is matched on stderr, and reaching exit code 0 shows that both calls returned.
// The word "second" occurs in both the cause and the details of the later call, so its absence
// rules out either one.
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

// The reason becomes part of the file name crash_<reason>.txt, so path separators, dots, spaces,
// line breaks, capitals and the empty string are refused.
TEST(CrashReasonTest, OnlyPlainWordsNameAFile) {
  for (const char* good : {"exception", "access_violation", "missing_target", "exit", "dvd_fst", "seh"}) {
    EXPECT_TRUE(RuntimeCrash::IsValidCrashReason(good)) << good;
  }
  for (const char* bad : {"", "../escape", "a/b", "Upper", "two words", "line\nbreak", "dot.txt"}) {
    EXPECT_FALSE(RuntimeCrash::IsValidCrashReason(bad)) << bad;
  }
}

// The entry label is set between the first two logs, so the first says <unknown> and the second
// names the function. Empty details leave out their line, and the refused reason "../../outside"
// ends up in crash_unknown.txt inside the run folder. The dump sizes are the full regions:
// 0x1800000 bytes is 24 MiB and 0x8000000 is 128 MiB.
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

// A file-size limit of 1 MiB cuts both dumps short: neither is left behind, and the crash log says so.
TEST_F(FreshCrashProcess, DumpsCutShortAreRemoved) {
  // Exceeding the limit normally raises SIGXFSZ, which ends the process by default, so it is
  // turned into a write error before the limit is lowered. Only the soft limit changes, and it is
  // lowered after memory is set up, just before the artifacts are written.
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        SetGuestMemoryDumps(true);
        platform::ReportFileSizeLimitAsWriteErrors();
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 1 << 20;
        setrlimit(RLIMIT_FSIZE, &limit);
        RuntimeCrash::WriteCrashArtifacts("cut", "", nullptr);
        const std::filesystem::path folder = GetRunLogDirectory();
        const std::string log = ReadFile(folder / "crash_cut.txt");
        bool ok = !std::filesystem::exists(folder / "mem1.bin") && !std::filesystem::exists(folder / "mem1.bin.mem2");
        ok = ok && log.find("mem1.bin (write failed)\r\n") != std::string::npos;
        ok = ok && log.find("mem1.bin.mem2 (write failed)\r\n") != std::string::npos;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "crash artifacts written to ");
}

struct HandlerCase {
  const char* name;
  // Ends the process and does not return.
  void (*end)();
  int exitCode;
  const char* log;
  const char* logLine;
  const char* popup;
};

void EndByAbort() { std::abort(); }
void EndByTerminate() { std::terminate(); }
// Code that runs at exit is not passed the status given to std::exit, so the runtime records the
// code separately beforehand.
void EndWithAnErrorCode() {
  RuntimeCrash::SetRuntimeExitCode(2);
  std::exit(2);
}
void EndAfterAFatalReport() { RuntimeCrash::AbortAfterFatalReport("the reported cause", "the reported details"); }

// The run folders under the test process's user-data directory; a death-test child makes its own there.
std::set<std::filesystem::path> RunFolders() {
  std::set<std::filesystem::path> folders;
  // With an error code, a "Logs" folder that does not exist yet gives an empty listing instead of
  // an exception.
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(RuntimeConfigFile::ApplicationDataDirectory() / "Logs", error)) {
    folders.insert(entry.path());
  }
  return folders;
}

// The one run folder made since `before`, empty when there is not exactly one.
std::filesystem::path NewRunFolder(const std::set<std::filesystem::path>& before) {
  std::vector<std::filesystem::path> made;
  for (const std::filesystem::path& folder : RunFolders()) {
    if (!before.contains(folder)) made.push_back(folder);
  }
  // Several new folders would leave it unclear which one belongs to the child, so that case counts
  // as not found.
  return made.size() == 1 ? made[0] : std::filesystem::path();
}

// The handlers turn an abort or terminate into an ordinary exit with code 1, while the error-code
// case keeps its own 2. A reported stop also goes through abort, so its log is named sigabrt, but
// the popup shows the reported cause instead of the general one.
TEST_F(FreshCrashProcess, EveryProcessEndWritesItsCrashLogBeforeThePopup) {
  const HandlerCase cases[] = {
      {"abort", &EndByAbort, 1, "crash_sigabrt.txt", "[runtime] reason: sigabrt\r\n",
       "The game stopped because a fatal internal error occurred."},
      {"terminate", &EndByTerminate, 1, "crash_terminate.txt",
       "[runtime] details: std::terminate() without current exception.\r\n",
       "The game stopped because an unhandled C++ exception occurred."},
      {"exit code", &EndWithAnErrorCode, 2, "crash_exitcode.txt", "[runtime] reason: exitcode\r\n",
       "The game stopped because the runtime exited with an error."},
      {"reported stop", &EndAfterAFatalReport, 1, "crash_sigabrt.txt",
       "[runtime] reason: sigabrt\r\n[runtime] timestamp(seconds): ",
       "The game stopped because the reported cause.\n\nthe reported details"},
  };
  for (const HandlerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to be taken before the child starts, or its folder would not count as new.
    const std::set<std::filesystem::path> before = RunFolders();
    EXPECT_EXIT(
        {
          RuntimeCrash::InstallFatalPathHandlers();
          c.end();
        },
        ::testing::ExitedWithCode(c.exitCode),
        ContainsInOrder(std::vector<std::string>{"[runtime] crash artifacts written to ", c.popup}));
    // No ASSERT here: a threadsafe death-test child runs this loop again up to its own case.
    const std::filesystem::path run = NewRunFolder(before);
    EXPECT_FALSE(run.empty());
    // A child that repeats this loop does not start the earlier cases again, so it finds no new
    // folder for them and has to move on to its own case.
    if (run.empty()) continue;
    EXPECT_THAT(ReadFile(run / c.log), HasSubstr(c.logLine));
    // Counts the entries of the run folder; one means that no memory dumps were written beside the
    // log.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run), std::filesystem::directory_iterator()), 1)
        << "one crash log and nothing else";
  }
}

// The log is written by the abort handler, after the report was made, so the details must be kept
// until then. The empty pattern accepts any stderr text, as the log file is what matters here.
TEST_F(FreshCrashProcess, ReportedStopKeepsItsDetailsThroughTheAbortHandler) {
  const std::set<std::filesystem::path> before = RunFolders();
  EXPECT_EXIT(
      {
        RuntimeCrash::InstallFatalPathHandlers();
        EndAfterAFatalReport();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_THAT(ReadFile(NewRunFolder(before) / "crash_sigabrt.txt"),
              HasSubstr("[runtime] details: the reported details\r\n"));
}

// No handlers are installed here, so the report, the log and exit code 1 come from the call
// itself. Target 0 selects the special explanation for a jump to address 0, and the caller's LR
// must appear both in the stderr report and in the popup details.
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
