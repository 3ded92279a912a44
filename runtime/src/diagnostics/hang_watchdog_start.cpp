// The process's hang watchdog, wired to the guest's real state: the guest thread's translated address, the
// fiber table, guest memory through the non-faulting reads, and "hang_dump.txt" in the Logs folder.
#include <cstdlib>
#include <sstream>

#include "config/config_paths.h"
#include "cpu/cpu_context.h"
#include "diagnostics/cpu_state_dump.h"
#include "diagnostics/hang_watchdog.h"
#include "hle/os/guest_fiber_manager.h"
#include "memory/memory_peek.h"

namespace HangWatchdog {
namespace {
void AppendCpuState(std::string& out, const CpuContext& context) {
  std::ostringstream stream;
  SystemBridge::DumpCpuState(stream, &context);
  out += stream.str();
}
}  // namespace

void StartFromEnvironment() {
  const std::optional<std::chrono::seconds> period = PeriodFromValue(std::getenv(kEnvironmentVariable));
  if (!period) return;
  // All guest code, fibers included, runs on this thread: its translated address is the one to watch. Read
  // from the watchdog without a lock; a dump is a snapshot.
  const uint32_t* watched = &CpuContextState::g_currentTranslatedExecutionAddress;
  Options options;
  options.period = *period;
  options.sources.currentTranslatedAddress = [watched] { return __atomic_load_n(watched, __ATOMIC_RELAXED); };
  options.sources.currentGuestThread = [] {
    return __atomic_load_n(&Fiber::GuestFiberManager::s_currentGuestThread, __ATOMIC_RELAXED);
  };
  options.sources.peek16 = &Memory::Peek16;
  options.sources.peek32 = &Memory::Peek32;
  options.sources.fiberOf = &Fiber::GuestFiberManager::SnapshotFiber;
  options.sources.dumpCpuState = &AppendCpuState;
  options.dumpFile = [] { return RuntimeConfigFile::ApplicationDataDirectory() / "Logs" / kDumpFileName; };
  Watchdog::StartForProcess(std::move(options));
}
}  // namespace HangWatchdog
