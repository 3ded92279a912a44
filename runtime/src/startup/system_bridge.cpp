// Guest bring-up and the guarded walk over the guest's static constructor tables.
#include "startup/system_bridge.h"

#include <fmt/format.h>
#include <xmmintrin.h>

#include <cstdio>

#include "config/runtime_product.h"
#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "cpu/translated_function_registry.h"
#include "diagnostics/host_fault_logger.h"
#include "hle/dvd/fst_reservation.h"
#include "memory/data_sections.h"
#include "memory/memory.h"
#include "startup/fatal_dumpers.h"

namespace SystemBridge {
namespace {
void Log(const std::string& line) {
  std::fputs(("[runtime] " + line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

struct ConstructorCall {
  uint32_t target;
  CpuContext* ctx;
};

void CallConstructor(void* argument) {
  const auto* call = static_cast<ConstructorCall*>(argument);
  call->ctx->r[1] = kGuestStackTop;
  InvokeIndirectCpu(call->target, call->ctx);
}

// True when the constructor returned. A fault jumps back past every destructor in between, so the current
// context, the translated execution address and MXCSR are put back here by hand.
bool RunGuardedConstructor(uint32_t target, CpuContext* ctx) {
  CpuContext* const current = CurrentCpuContextOrNull();
  const uint32_t translated = RecompMod::CurrentTranslatedExecutionAddress();
  const uint32_t mxcsr = _mm_getcsr();
  ConstructorCall call{target, ctx};
  if (platform::CallGuarded(&CallConstructor, &call, &CurrentSehRecoverySlots().jumpTarget)) return true;
  CpuContextState::g_currentCpuContext = current;
  RecompMod::SetCurrentTranslatedExecutionAddress(translated);
  if (current != nullptr) QzrApplyHostNiMode(current->fpscr);
  _mm_setcsr(mxcsr);
  return false;
}

std::string FaultLine(std::string_view faultLabel, uint32_t target) {
  const SehRecoverySlots& slots = CurrentSehRecoverySlots();
  std::string line = fmt::format("SEH Exception caught invoking {} 0x{:x} code=0x{:x} at=0x{:x}", faultLabel, target,
                                 slots.lastExceptionCode, slots.lastExceptionAddress);
  if (slots.lastExceptionCode == platform::kExceptionAccessViolation && slots.lastAccessedAddress != 0) {
    line += fmt::format(" {}=0x{:x}", slots.lastAccessType == 0 ? "read" : "write", slots.lastAccessedAddress);
  }
  return line + " - skipping.";
}

// Clears the guard flag on every way out, a language exception from a constructor included.
class SuppressSehReportingScope {
 public:
  SuppressSehReportingScope() { g_suppressSehReporting = true; }
  ~SuppressSehReportingScope() { g_suppressSehReporting = false; }
  SuppressSehReportingScope(const SuppressSehReportingScope&) = delete;
  SuppressSehReportingScope& operator=(const SuppressSehReportingScope&) = delete;
};
}  // namespace

void SeedLowMemDefaults(const Memory::Config& config) {
  SeedLowMemDefaults(config, RuntimeProduct::Active().profileId, RecompMod::MemoryReservations());
  SeedDvdFstReservation(config);  // the synthetic FST goes where the MEM2 arena ends
}

uint32_t RunStaticConstructors(uint32_t first, uint32_t last, std::string_view faultLabel) {
  CpuContext* ctx = GetPersistentCpuContext();
  uint32_t executed = 0;
  for (uint64_t addr = first; addr <= last; addr += 4) {
    uint32_t target = 0;
    try {
      target = Memory::Read32(static_cast<uint32_t>(addr));
    } catch (const Memory::AccessViolation&) {
      continue;
    }
    if (target == 0 || target == 0xFFFFFFFF) continue;
    if (TranslatedFunctionRegistry::FindByAddressPtrSlow(target) == nullptr) continue;
    if (RunGuardedConstructor(target, ctx)) {
      ++executed;
    } else {
      Log(FaultLine(faultLabel, target));
    }
  }
  return executed;
}

void Initialize() {
  const Memory::Config config = Memory::Config::WiiDefaults();
  Memory::Init(config);
  SeedLowMemDefaults(config);
  Log("Initializing data sections from embedded DOL/REL data");
  InitializeDataSections();
  InitializePersistentCpuContext();
  CpuContext* ctx = GetPersistentCpuContext();
  ctx->r[1] = kGuestStackTop;
  CpuContextScope scope(ctx);
  SuppressSehReportingScope guard;
  SetGuestMemoryDumps(true);
  Log("Running static constructors for main DOL...");
  const uint32_t mainCount = RunStaticConstructors(kMainConstructorsFirst, kMainConstructorsLast, "DOL ctor");
  Log(fmt::format("Executed {} main DOL static constructors.", mainCount));
  Log("Running static constructors for StaticR.rel...");
  const uint32_t relCount = RunStaticConstructors(kRelConstructorsFirst, kRelConstructorsLast, "ctor");
  g_suppressSehReporting = false;
  // The constructors are done: until the entry runs, a failure is the host's and its dumps would show nothing new.
  SetGuestMemoryDumps(false);
  Log(fmt::format("Executed {} static constructors.", relCount));
}
}  // namespace SystemBridge
