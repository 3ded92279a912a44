// Fatal path: the popup, the recorded exit code, the crash log with its memory dumps, the missing-target stop.
#include "fatal/runtime_crash.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/config_paths.h"
#include "fatal/crlf_stream.h"
#include "fatal/fatal_path_hooks.h"
#include "fatal/run_log_directory.h"
#include "logging/line_write.h"
#include "platform/message_box.h"

namespace RuntimeCrash {
namespace {
// Turns an unrecoverable error into a crash log, a message on standard error and at most one
// popup. WriteCrashArtifacts checks the reason and hands over to WriteCrashLog, which writes the
// plain facts first and then lets the installed hooks add guest state and memory.
// AbortAfterFatalReport and FatalMissingGuestTarget both write the log before the popup and then
// end the process. The process-wide flags here hold what has already happened; those for the popup
// and the memory snapshot are atomic, so that of several threads just one gets through.
std::atomic<bool> g_fatalPopupShown{false};
bool g_fatalErrorReported = false;
int32_t g_lastExitCode = 0;
bool g_exitCodeSet = false;
std::atomic<bool> s_memorySnapshotWritten{false};
constexpr size_t kPopupDetailLimit = 4096;
constexpr size_t kMaxReasonLength = 64;
constexpr const char* kPopupTitle = "Lanternfall - Fatal Error";

// Built on first use, so the label can be set or read before this file's globals are constructed.
std::string& LastEntryLabel() {
  static std::string label;
  return label;
}

// The crash heuristics, then the register dump.
void WriteGuestSections(std::ostream& out, const CpuContext* ctx, const uint32_t* jumpTarget) {
  const FatalPathHooks& hooks = ActiveFatalPathHooks();
  if (hooks.crashHeuristics != nullptr) hooks.crashHeuristics(out, ctx, jumpTarget);
  if (hooks.cpuState != nullptr) hooks.cpuState(out, ctx);
}

void WriteCrashLog(std::string_view reason, std::string_view details, const uint32_t* jumpTarget) {
  const std::filesystem::path& folder = GetRunLogDirectory();
  const std::filesystem::path path = folder / fmt::format("crash_{}.txt", reason);
  // Binary, because CrlfOstream makes the line ends itself; a second log with the same reason
  // replaces the first.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return;
  // Shares the buffer of `file`, so write errors show in the state of `log`, and that is the one
  // tested below.
  CrlfOstream log(file.rdbuf());
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  log << "[runtime] fatal log" << std::endl;
  log << "[runtime] reason: " << reason << std::endl;
  log << "[runtime] timestamp(seconds): " << seconds << std::endl;
  log << "[runtime] entry: " << (EntryLabel().empty() ? "<unknown>" : EntryLabel()) << std::endl;
  if (!details.empty()) log << "[runtime] details: " << details << std::endl;
  if (jumpTarget != nullptr) log << fmt::format("[runtime] guest jump target: 0x{:X}", *jumpTarget) << std::endl;
  const FatalPathHooks& hooks = ActiveFatalPathHooks();
  const CpuContext* ctx = CurrentGuestContext();
  if (ctx == nullptr && hooks.persistentContext != nullptr) ctx = hooks.persistentContext();
  WriteGuestSections(log, ctx, jumpTarget);
  // The exchange comes first: the first log to get this far takes the one snapshot, while a log
  // whose file did not open returned above and leaves it for a later one.
  if (!s_memorySnapshotWritten.exchange(true) && hooks.guestMemorySnapshot != nullptr) {
    hooks.guestMemorySnapshot(log, folder / RunLogs::kMem1DumpName);
  }
  // Pushes out buffered text first, so that a failing write still counts in good().
  log.flush();
  if (log.good()) {
    fmt::print(stderr, "[runtime] crash artifacts written to {}\n", RuntimeConfigFile::PathToUtf8(folder));
  } else {
    // A full disk or a file-size limit cut it short.
    fmt::print(stderr, "[runtime] the crash log {} could not be written whole\n", RuntimeConfigFile::PathToUtf8(path));
  }
  std::fflush(stderr);
}
}  // namespace

std::string FatalPopupText(std::string_view cause, std::string_view details) {
  std::string text = "The game stopped because ";
  text += cause.empty() ? std::string_view("a fatal error occurred") : cause;
  text += ".\n\n";
  if (details.empty()) {
    text += "No additional details were available.";
  } else {
    // 5000 characters give the first 4096 and the note; exactly 4096 are shown whole without it.
    text += details.substr(0, kPopupDetailLimit);
    if (details.size() > kPopupDetailLimit) text += "\n\n[Additional details were written to the crash log.]";
  }
  text += "\n\nSee the Lanternfall Logs folder for the full diagnostic.";
  return text;
}

void ShowRuntimeFatalPopup(std::string_view cause, std::string_view details) {
  // A later caller returns at once, without waiting for the first one's box.
  if (g_fatalPopupShown.exchange(true)) return;
  try {
    const std::string text = FatalPopupText(cause, details);
    fmt::print(stderr, "{}\n{}\n", kPopupTitle, text);
    std::fflush(stderr);
    platform::ShowErrorMessageBox(kPopupTitle, text.c_str());
  } catch (...) {
  }
}

void MarkFatalErrorReported() { g_fatalErrorReported = true; }
bool FatalErrorReported() { return g_fatalErrorReported; }

void SetRuntimeExitCode(int32_t code) {
  g_lastExitCode = code;
  g_exitCodeSet = true;
}

// `code` must not be null: it is written in both cases, with 0 when nothing was recorded.
bool RecordedExitCode(int32_t* code) {
  *code = g_lastExitCode;
  return g_exitCodeSet;
}

void SetEntryLabel(std::string label) { LastEntryLabel() = std::move(label); }
const std::string& EntryLabel() { return LastEntryLabel(); }

bool IsValidCrashReason(std::string_view reason) {
  if (reason.empty() || reason.size() > kMaxReasonLength) return false;
  // No dot, slash or capital gets through, so the file stays in the run folder: "missing_target"
  // passes, "a/b" fails at the slash.
  for (char c : reason) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

void WriteCrashArtifacts(std::string_view reason, std::string_view details, const uint32_t* jumpTarget) {
  try {
    if (!IsValidCrashReason(reason)) {
      fmt::print(stderr, "[runtime] crash reason is not a plain word; logging it as \"unknown\"\n");
      reason = "unknown";
    }
    WriteCrashLog(reason, details, jumpTarget);
  } catch (...) {
  }
}

void WriteFatalLog(std::string_view reason) { WriteCrashArtifacts(reason, "", nullptr); }

void AbortAfterFatalReport(std::string_view cause, std::string_view details) {
  WriteCrashArtifacts("sigabrt", details, nullptr);
  // Marked before the popup: an abort from inside it must not overwrite this log with an empty one.
  MarkFatalErrorReported();
  ShowRuntimeFatalPopup(cause, details);
  std::abort();
}

void FatalMissingGuestTarget(uint32_t target, CpuContext* ctx) {
  const FatalPathHooks& hooks = ActiveFatalPathHooks();
  // 0 also stands for an unknown caller: no context, or no hook to read it.
  const uint32_t lr = ctx != nullptr && hooks.linkRegisterOf != nullptr ? hooks.linkRegisterOf(*ctx) : 0;
  fmt::print(stderr, "[runtime] InvokeIndirectCpu: target 0x{:x} not translated (missing function)\n", target);
  fmt::print(stderr, "[runtime] Caller LR = 0x{:x}\n", lr);
  std::fflush(stderr);
  // Built whole before printing; if a hook throws, just this console copy is lost, and the crash
  // log below asks the hooks again.
  try {
    std::ostringstream sections;
    WriteGuestSections(sections, ctx, &target);
    WriteWholeLines(stderr, sections.str());
  } catch (...) {
  }
  std::fflush(stderr);
  std::string details = fmt::format(
      "The game stopped because it tried to execute guest address 0x{:x}, but that function was not "
      "translated or registered.\n\nCaller LR: 0x{:x}",
      target, lr);
  if (target == 0) {
    details +=
        "\n\nA jump to address 0 usually means a virtual call through a bad object pointer; the crash log "
        "heuristics have details.";
  }
  WriteCrashArtifacts("missing_target", details, &target);
  ShowRuntimeFatalPopup("Missing translated function", details);
  // std::exit runs the registered exit handlers, so the mark must be set before it.
  MarkFatalErrorReported();
  std::exit(1);
}
}  // namespace RuntimeCrash
