// The fatal path's hooks in the order of its table: the guest context from the cpu layer, the dumpers, the host
// stack trace, and at exit the input tape, the guest-memory fault summary and the end of the transcript.
#include "startup/fatal_dumpers.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <ostream>

#include "cpu/cpu_context.h"
#include "diagnostics/cpu_state_dump.h"
#include "diagnostics/host_stack_trace.h"
#include "diagnostics/process_transcript.h"
#include "fatal/fatal_path_hooks.h"
#include "fatal/run_log_directory.h"
#include "hle/netplay/input_tape.h"
#include "memory/guest_flat.h"

namespace {
const CpuContext* CurrentContext() { return CurrentCpuContextOrNull(); }
const CpuContext* PersistentContext() { return GetPersistentCpuContext(); }
uint32_t LinkRegisterOf(const CpuContext& ctx) { return ctx.lr; }

std::atomic<bool>& GuestMemoryDumpsEnabled() {
  static std::atomic<bool> enabled{false};
  return enabled;
}

// Older runs' dumps go first: the folder then holds those of a few fatal runs at most, and this run's dumps find
// the room they leave.
void SnapshotGuestMemory(std::ostream& out, const std::filesystem::path& mem1Path) {
  if (!GuestMemoryDumpsEnabled().load()) return;
  const size_t keptOthers = RunLogs::kRunsKeepingMemoryDumps - 1;
  if (const size_t removed = RunLogs::RemoveMemoryDumpsOfOlderRuns(GetRunLogDirectory(), keptOthers); removed != 0) {
    out << "[runtime] memory dumps of " << removed << " older run(s) removed; the newest " << keptOthers
        << " keep theirs" << std::endl;
  }
  SystemBridge::WriteGuestMemorySnapshot(out, mem1Path);
}

void FinishInputTape() {
  try {
    Quenbrisk::Netplay::InputTape::Finish();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[quenbrisk] motion tape finalization failed: %s\n", error.what());
  }
}

constexpr RuntimeCrash::FatalPathHooks kFatalDumpers{
    .currentContext = &CurrentContext,
    .persistentContext = &PersistentContext,
    .linkRegisterOf = &LinkRegisterOf,
    .crashHeuristics = &SystemBridge::DumpCrashHeuristics,
    .cpuState = &SystemBridge::DumpCpuState,
    .guestMemorySnapshot = &SnapshotGuestMemory,
    .hostStackTrace = &FormatHostStackTrace,
    .cleanExit = &FinishInputTape,
    .faultSummary = &GuestFlat::LogFaultSummary,
    .endTranscript = &ShutdownProcessTranscript,
};
}  // namespace

void InstallFatalDumpers() { RuntimeCrash::InstallFatalPathHooks(kFatalDumpers); }
void SetGuestMemoryDumps(bool enabled) { GuestMemoryDumpsEnabled().store(enabled); }
