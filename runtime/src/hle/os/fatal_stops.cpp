// Fatal stops, halt, exit and reset.
#include "hle/os/fatal_stops.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cpu/cpu_context.h"
#include "fatal/fatal_path_hooks.h"
#include "fatal/runtime_crash.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
// Limits count bytes examined, the NUL included: a message of 4096 characters with its NUL at
// offset 4096 is never seen to end, so it comes back marked as unterminated, while 4095 characters
// and a NUL pass unmarked.
constexpr size_t kFatalMessageLimit = 4096;
constexpr size_t kPanicStringLimit = 512;
constexpr const char* kInvalidGuestPointer = "<invalid_guest_ptr>";
constexpr std::string_view kRule = "========================================";

OsHleInternal::ResetWorkerStops& InstalledResetWorkerStops() {
  // A function-local static is built on first use, so installing works from any initialiser. The
  // empty braces null every entry, which makes a reset before installation stop nothing.
  static OsHleInternal::ResetWorkerStops stops{};
  return stops;
}

[[noreturn]] void StopAtUnmappedFunction(uint32_t guestAddr, const char* name) {
  // Flushed by hand because abort runs no exit handlers and need not flush streams. This path
  // writes no crash log and shows no popup.
  std::fprintf(stderr, "[brackenhold] called unmapped QZR function 0x%08X (%s)\n", guestAddr, name);
  std::fflush(stderr);
  std::abort();
}

// The bytes at guestAddr up to a NUL or `limit`; false when one cannot be read.
bool ReadGuestBytes(uint32_t guestAddr, size_t limit, std::string& text, bool& terminated) {
  text.clear();
  terminated = false;
  try {
    for (size_t i = 0; i < limit; ++i) {
      // The sum is 32-bit and wraps, so a string starting at 0xFFFFFFFF continues at address 0.
      // Each byte is therefore checked on its own, not the range as a whole.
      const uint32_t address = guestAddr + static_cast<uint32_t>(i);
      // An unmapped address and a fault thrown by the read both end in false. By then `text` may
      // hold the bytes read so far; both callers drop them and return the marker instead.
      if (!Memory::Contains(address, 1)) return false;
      const auto c = static_cast<char>(Memory::Read8(address));
      if (c == '\0') {
        terminated = true;
        return true;
      }
      text.push_back(c);
    }
  } catch (const Memory::AccessViolation&) {
    return false;
  }
  // Running into the limit is still a success; only `terminated` staying false tells the caller
  // that the text was cut.
  return true;
}

void Line(std::string_view text) { fmt::print(stderr, "{}\n", text); }

// Crash log, exit code, popup, reported mark, in the order that loses nothing when the popup is never answered.
void ReportFatal(std::string_view reason, std::string_view logDetails, std::string_view cause,
                 std::string_view details, int32_t code) {
  RuntimeCrash::WriteCrashArtifacts(reason, logDetails, nullptr);
  RuntimeCrash::SetRuntimeExitCode(code);
  RuntimeCrash::ShowRuntimeFatalPopup(cause, details);
  RuntimeCrash::MarkFatalErrorReported();
}
}  // namespace

namespace OsHleInternal {
std::string ReadGuestCStringLimited(uint32_t guestAddr) {
  if (guestAddr == 0) return "<null>";
  std::string text;
  bool terminated = false;
  if (!ReadGuestBytes(guestAddr, kFatalMessageLimit, text, terminated)) return kInvalidGuestPointer;
  if (!terminated) text += "<unterminated>";
  return text;
}

std::string ReadGuestStringSafe(uint32_t guestAddr) {
  // Empty rather than a marker, so the panic report can test for a missing file or message and
  // leave that part out.
  if (guestAddr == 0) return {};
  std::string text;
  bool terminated = false;
  if (!ReadGuestBytes(guestAddr, kPanicStringLimit, text, terminated)) return kInvalidGuestPointer;
  // `terminated` is ignored here: a longer panic string is cut at 512 bytes without any mark.
  return text;
}

// The whole list is replaced, not extended, so a second call must name every worker again. Nothing
// locks the list against a reset running at the same time.
void InstallResetWorkerStops(const ResetWorkerStops& stops) { InstalledResetWorkerStops() = stops; }
}  // namespace OsHleInternal

extern "C" {
void OSFatal_HLE_800493a0(CpuContext* ctx) {
  // Without a context the arguments count as 0, so the message below reads "<null>" and the report
  // still goes out.
  const uint32_t fg = ctx != nullptr ? ctx->r[3] : 0;
  const uint32_t bg = ctx != nullptr ? ctx->r[4] : 0;
  const uint32_t message = ctx != nullptr ? ctx->r[5] : 0;
  std::string details = OsHleInternal::ReadGuestCStringLimited(message);
  fmt::print(stderr, "[os] OS::Fatal called fg=0x{:x} bg=0x{:x} message=0x{:x} '{}'\n", fg, bg, message, details);
  std::fflush(stderr);
  if (ctx != nullptr) RuntimeCrash::DumpCpuState(ctx);
  // Reached only when the message pointer is readable and its first byte is NUL; a null or bad
  // pointer has already produced a marker text.
  if (details.empty()) details = "OS::Fatal was called without a message.";
  ReportFatal("osfatal", details, "the guest operating system reported a fatal error", details, 1);
  std::exit(1);
}

void OS__Panic_80047150_Cpu(CpuContext* ctx) {
  const std::string file = ctx != nullptr ? OsHleInternal::ReadGuestStringSafe(ctx->r[3]) : std::string();
  // The register is reinterpreted as signed, so 0xFFFFFFFF is printed as line -1.
  const auto line = ctx != nullptr ? static_cast<int32_t>(ctx->r[4]) : 0;
  const std::string message = ctx != nullptr ? OsHleInternal::ReadGuestStringSafe(ctx->r[5]) : std::string();
  std::fputs("\n\n", stderr);
  Line(kRule);
  std::fputs("[os] OS::Panic called!\n", stderr);
  Line(kRule);
  fmt::print(stderr, "[os] Location: {}:{}\n", file.empty() ? "<null>" : file, line);
  // Guest text is passed as an argument, never as the format string, so braces or percent signs in
  // it are printed as they are.
  if (!message.empty()) fmt::print(stderr, "[os] Message: {}\n", message);
  Line(kRule);
  // Flushed before the registers are touched, so the location and message are already out if the
  // dump itself fails.
  std::fflush(stderr);
  std::fputs("[os] Dumping CPU state...\n", stderr);
  std::fflush(stderr);
  std::fputs("[os] CPU registers:\n", stderr);
  if (ctx != nullptr) {
    fmt::print(stderr, "  PC: 0x{:08X}  LR: 0x{:08X}  CTR: 0x{:08X}\n", ctx->pc, ctx->lr, ctx->ctr);
    fmt::print(stderr, "  r1: 0x{:08X}  r2: 0x{:08X}  r13: 0x{:08X}\n", ctx->r[1], ctx->r[2], ctx->r[13]);
    fmt::print(stderr, "  r3: 0x{:08X}  r4: 0x{:08X}  r5: 0x{:08X}\n", ctx->r[3], ctx->r[4], ctx->r[5]);
  } else {
    std::fputs("  (CPU context is NULL)\n", stderr);
  }
  Line(kRule);
  std::fputs("[os] Flushing output and exiting...\n", stderr);
  std::fflush(stderr);
  std::fflush(stdout);

  std::string details = "Cobbleknot reported an OS panic";
  if (!file.empty()) details += fmt::format(" at {}:{}", file, line);
  if (!message.empty()) details += "\n\n" + message;
  ReportFatal("panic", details, "the guest operating system reported a panic", details, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::exit(1);
}

void PPCHalt_8006C020() {
  std::fputs("[os] PPCHalt called, exiting process\n", stderr);
  std::fflush(stderr);
  ReportFatal("halt", "The guest executed PPCHalt.", "the guest operating system halted the console",
              "Cobbleknot executed PPCHalt, which the console only reaches after an unrecoverable error.", 1);
  std::exit(1);
}

void Exit_80052460(int32_t status) {
  fmt::print(stderr, "[os] exit(status={}) called via 0x80052460\n", status);
  std::fflush(stderr);
  // A clean exit skips the crash log, the popup and the reported mark.
  if (status == 0) {
    RuntimeCrash::SetRuntimeExitCode(0);
    std::exit(0);
  }
  const std::string details = fmt::format("Cobbleknot called exit({}).", status);
  RuntimeCrash::WriteCrashArtifacts("exit", details, nullptr);
  RuntimeCrash::ShowRuntimeFatalPopup("the game exited with an error status", details);
  RuntimeCrash::MarkFatalErrorReported();
  RuntimeCrash::SetRuntimeExitCode(status);
  std::exit(status);
}

void OSResetSystem() {
  std::fputs("[os] OSResetSystem: simulating console reset\n", stderr);
  std::fflush(stderr);
  // The range loop also bounds a completely filled list: four entries leave no room for a closing
  // null.
  for (void (*stop)() : InstalledResetWorkerStops().stop) {
    // A null ends the list instead of being skipped: with {A, null, B} only A is called.
    if (stop == nullptr) break;
    stop();
  }
  // Must follow the stops, since a worker still running would use guest memory while it is being
  // dropped.
  Memory::Reset();
  RuntimeCrash::SetRuntimeExitCode(0);
  std::exit(0);
}

void func_801D8D30() { StopAtUnmappedFunction(0x801D8D30, "NHTTPStartup"); }
void func_801D9E94() { StopAtUnmappedFunction(0x801D9E94, "NHTTPi_GetSystemInfoP"); }
void func_8055531C() { StopAtUnmappedFunction(0x8055531C, "RelProlog"); }
}
