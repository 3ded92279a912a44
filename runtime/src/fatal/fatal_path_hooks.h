// What the fatal path writes but cannot make itself: the guest context of a report, the dump sections of a crash
// log, the host stack trace and the exit hooks, all from the layers above. Start-up installs them as one table;
// while none is installed every report keeps its own text lines only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

struct CpuContext;  // passed on to the hooks, never read here

namespace RuntimeCrash {
// Any entry may be null: it then writes nothing, and a value it would give reads as none (or 0).
struct FatalPathHooks {
  // The guest context of a report: the calling thread's current one (or null), the persistent one, and the LR
  // of a context.
  const CpuContext* (*currentContext)() = nullptr;
  const CpuContext* (*persistentContext)() = nullptr;
  uint32_t (*linkRegisterOf)(const CpuContext& ctx) = nullptr;
  // The sections of a crash log after its text lines, in this order; the snapshot only in the first crash log
  // of the process. ctx may be null, and so may jumpTarget.
  void (*crashHeuristics)(std::ostream& out, const CpuContext* ctx, const uint32_t* jumpTarget) = nullptr;
  void (*cpuState)(std::ostream& out, const CpuContext* ctx) = nullptr;
  void (*guestMemorySnapshot)(std::ostream& out, const std::filesystem::path& mem1Path) = nullptr;
  // The calling thread's host stack trace, one line per frame.
  std::string (*hostStackTrace)() = nullptr;
  // Exit hooks: the first runs when exit code 0 was recorded and no fatal error was reported, and must not
  // throw; the fault summary is logged by the abort and exit handlers.
  void (*cleanExit)() = nullptr;
  void (*faultSummary)() = nullptr;
  // Before an _Exit, which runs no destructor: ends the process transcript, so the last lines reach the console
  // and the file.
  void (*endTranscript)() = nullptr;
};

// Start-up installs the table once, at static initialisation before any other thread runs; it must live until
// the process ends.
void InstallFatalPathHooks(const FatalPathHooks& hooks);
const FatalPathHooks& ActiveFatalPathHooks();

// Through the installed table, for any layer.
const CpuContext* CurrentGuestContext();
// The register dump to standard error.
void DumpCpuState(const CpuContext* ctx);
// The host stack trace to standard error; prints nothing while another one is being printed.
void DumpHostStackTrace();
}  // namespace RuntimeCrash

// The same as RuntimeCrash::DumpHostStackTrace, for the runtime helpers of translated code.
extern "C" void DumpHostStackTraceForRuntimeHelper();
