// Start-up, the guest entry call and shutdown.
#include "startup/runtime_main.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "config/runtime_config_file.h"
#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "cpu/translated_function_registry.h"
#include "diagnostics/process_transcript.h"
#include "diagnostics/runtime_crash.h"
#include "hle/dvd/fst_reservation.h"
#include "hle/os/guest_fiber_manager.h"
#include "memory/memory_regions.h"

namespace {
std::string EntryLabel(const TranslatedFunctionInfo& entry) {
  if (entry.name != nullptr && entry.name[0] != '\0') return entry.name;
  return fmt::format("0x{:x}", entry.guestAddress);
}

int RunGuestEntry() {
  const Memory::Config memoryConfig = Memory::Config::WiiDefaults();
  Memory::Init(memoryConfig);
  SeedDvdFstReservation(memoryConfig);
  TranslatedFunctionRegistry::Finalize();
  const TranslatedFunctionInfo* entry = TranslatedFunctionRegistry::FindByAddressPtrSlow(kGuestEntryAddress);
  if (entry == nullptr) {
    throw std::runtime_error(fmt::format("No translated function registered at address 0x{:x}", kGuestEntryAddress));
  }
  CpuContext* ctx = GetPersistentCpuContext();
  InitializePersistentCpuContext();
  ctx->r[1] = kGuestStackTop;
  Fiber::GuestFiberManager::Initialize();
  CpuContextScope scope(ctx);
  const std::string label = EntryLabel(*entry);
  InvokeIndirectCpu(kGuestEntryAddress, ctx);
  Fiber::GuestFiberManager::Shutdown();
  fmt::print(stderr, "{} => 0x{:x} ({})\n", label, ctx->r[3], ctx->r[3]);
  return 0;
}
}  // namespace

int RuntimeMain(int argc, char** argv) {
  StartProcessTranscript(argc, argv);
  int exitCode = 1;
  try {
    RuntimeConfigFile::LogLoadedConfig();
    exitCode = RunGuestEntry();
    RuntimeCrash::SetRuntimeExitCode(exitCode);
  } catch (const std::exception& error) {
    Fiber::GuestFiberManager::Shutdown();
    fmt::print(stderr, "Runtime error: {}\n", error.what());
    RuntimeCrash::ShowRuntimeFatalPopup("a runtime exception occurred", error.what());
    RuntimeCrash::WriteCrashArtifacts("exception", "", nullptr);
    RuntimeCrash::SetRuntimeExitCode(1);
  }
  ShutdownProcessTranscript();
  return exitCode;
}
