// Start-up in its fixed order, the one call of the guest entry, and shutdown; the two catch blocks that turn an
// escaped exception into the fatal path.
#include "startup/runtime_main.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "config/runtime_config_file.h"
#include "config/settings_write_back.h"
#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "cpu/translated_function_registry.h"
#include "diagnostics/access_violation_report.h"
#include "diagnostics/cpu_state_dump.h"
#include "diagnostics/host_fault_logger.h"
#include "diagnostics/process_transcript.h"
#include "fatal/runtime_crash.h"
#include "hle/gx/gx_guest_write.h"
#include "hle/netplay/input_tape.h"
#include "hle/netplay/live.h"
#include "hle/os/guest_fiber_manager.h"
#include "hle/overlay/settings_overlay.h"
#include "hle/vi/aspect_policy.h"
#include "memory/access_violation.h"
#include "presence/discord_presence.h"
#include "startup/fatal_dumpers.h"
#include "startup/renderer_start.h"
#include "startup/system_bridge.h"
#include "window/window_placement.h"

namespace {
// Carries one run from process start to exit code. RuntimeMain installs the fault handlers, then
// RunGuest builds up in dependency order: guest memory first, then the renderer, then the entry
// lookup and the call itself. A RunState declared outside the try block tells the ending, normal
// or through a catch block, whether a renderer has to be stopped. The three endings share
// ShutdownChain, record the exit code and close the transcript last, so that what the earlier
// steps print can still reach it.
constexpr const char* kCommandLineRefusal =
    "The game runtime does not accept command-line options; use Config.toml through the installed host.";

void Log(const std::string& line) {
  std::fputs(("[runtime] " + line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// What the shutdown chain has to undo on whichever path it runs.
struct RunState {
  // Set only after StartRenderer has returned, so a failed start does not lead to
  // tessera_shutdown.
  bool rendererStarted = false;
};

// An entry without a name is labelled by its address, for example 0x80006310.
std::string EntryLabelOf(const TranslatedFunctionInfo& entry) {
  if (entry.name != nullptr && entry.name[0] != '\0') return entry.name;
  return fmt::format("0x{:x}", entry.guestAddress);
}

void ShutdownChain(RunState& state) {
  Fiber::GuestFiberManager::Shutdown();
  WindowPlacementPersistence::Flush(true);
  // Comes after the placement flush, because that flush may itself queue settings which have to
  // reach Config.toml.
  RuntimeConfigFile::FlushSettings();
  if (state.rendererStarted) {
    tessera_shutdown();
    // Cleared so that a second pass stops nothing twice: if a later step throws during a normal
    // ending, the catch block runs this chain again.
    state.rendererStarted = false;
  }
  DiscordPresence::Shutdown();
}

int RunGuest(int argc, RunState& state) {
  // argc counts the program name, so 1 means no options. The refusal ends in EndAfterException
  // with exit code 1.
  if (argc != 1) throw std::invalid_argument(kCommandLineRefusal);
  RuntimeConfigFile::LogLoadedConfig();
  Quenbrisk::Netplay::InputTape::InitializeFromEnvironment();
  Quenbrisk::Netplay::Live::InitializeFromEnvironment();
  DiscordPresence::StartFromConfiguration();
  SystemBridge::Initialize();
  TranslatedFunctionRegistry::Finalize();

  const RendererStart renderer = StartRenderer();
  state.rendererStarted = true;
  WindowPlacementPersistence::Started(renderer.info.windowSize.width, renderer.info.windowSize.height);
  GxGuestWrite::InstallTesseraHooks();
  UpdateQzrDynamicAspectSurface(renderer.info.windowSize.native_fb_width, renderer.info.windowSize.native_fb_height);
  settings_overlay::InitializeRuntimeSettings();
  std::fputs((VideoConfigReport(renderer) + "\n").c_str(), stderr);
  std::fflush(stderr);

  const TranslatedFunctionInfo* entry = TranslatedFunctionRegistry::FindByAddressPtrSlow(kGuestEntryAddress);
  // The renderer is already running here; the throw relies on the catch path to shut it down.
  if (entry == nullptr) {
    throw std::runtime_error(fmt::format("No translated function registered at address 0x{:x}", kGuestEntryAddress));
  }
  InitializePersistentCpuContext();
  CpuContext* ctx = GetPersistentCpuContext();
  // The static constructors ran on this same context, so the stack pointer goes back to the top
  // before the entry is called.
  ctx->r[1] = SystemBridge::kGuestStackTop;
  Fiber::GuestFiberManager::Initialize();
  {
    CpuContextScope scope(ctx);
    const std::string label = EntryLabelOf(*entry);
    // Stored before the call because EndAfterAccessViolation reads it back for its report.
    RuntimeCrash::SetEntryLabel(label);
    // SystemBridge::Initialize switched the dumps off after the constructors; from here on guest
    // code runs again.
    SetGuestMemoryDumps(true);
    InvokeIndirectCpu(kGuestEntryAddress, ctx);
    // r3 holds the entry's return value, shown in hexadecimal and decimal: 255 gives "0xff (255)".
    Log(fmt::format("{} => 0x{:x} ({})", label, ctx->r[3], ctx->r[3]));
    ShutdownChain(state);
    Quenbrisk::Netplay::InputTape::Finish();
    RuntimeCrash::SetRuntimeExitCode(0);
    ShutdownProcessTranscript();
  }
  return 0;
}

// The catch blocks run after the entry's context scope has ended: they show the persistent context, on which
// the guest entry ran.
int EndAfterAccessViolation(const Memory::AccessViolation& error, RunState& state) {
  std::fprintf(stderr, "Runtime error: %s\n", error.what());
  DumpAccessViolationReport(error, RuntimeCrash::EntryLabel(), GetPersistentCpuContext());
  const std::string details =
      fmt::format("addr=0x{:X} len=0x{:X} reason={}", error.address, error.length, error.reason);
  // Written before the popup and the shutdown, so the artifacts exist even if one of those does
  // not return.
  RuntimeCrash::WriteCrashArtifacts("access_violation", details, nullptr);
  RuntimeCrash::ShowRuntimeFatalPopup("a guest memory access was out of bounds", details);
  RuntimeCrash::SetRuntimeExitCode(1);
  ShutdownChain(state);
  ShutdownProcessTranscript();
  return 1;
}

int EndAfterException(const std::exception& error, RunState& state) {
  std::fprintf(stderr, "Runtime error: %s\n", error.what());
  SystemBridge::DumpCpuState(GetPersistentCpuContext());
  RuntimeCrash::WriteFatalLog("exception");
  RuntimeCrash::ShowRuntimeFatalPopup("a runtime exception occurred", error.what());
  RuntimeCrash::SetRuntimeExitCode(1);
  ShutdownChain(state);
  ShutdownProcessTranscript();
  return 1;
}
}  // namespace

int RuntimeMain(int argc, char** argv) {
  InstallHostExceptionHandlers();
  StartProcessTranscript(argc, argv);
  RuntimeCrash::InstallFatalPathHandlers();
  RunState state;
  try {
    return RunGuest(argc, state);
  } catch (const Memory::AccessViolation& error) {
    return EndAfterAccessViolation(error, state);
  } catch (const std::exception& error) {
    return EndAfterException(error, state);
  }
}
