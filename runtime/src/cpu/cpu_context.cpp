// The persistent context, the current context of each thread, and the NI-mode mirroring.
#include "cpu/cpu_context.h"

#include <xmmintrin.h>

#include <cstdio>
#include <cstring>

#include "fatal/runtime_crash.h"

namespace CpuContextState {
// Tracks which guest register record each thread runs on and keeps the host's MXCSR flush bits in
// step with that record's FPSCR.NI. Entering a scope remembers the previous context and MXCSR,
// installs the new record and applies its NI mode; leaving goes through LeaveScope, which undoes
// both. Scopes must therefore end in reverse order of creation, on the thread that created them.
// The persistent record is shared by all threads, while the current pointer, the NI mirror and the
// recovery slots are per thread.
thread_local constinit CpuContext* g_currentCpuContext = nullptr;
thread_local constinit uint32_t g_currentTranslatedExecutionAddress = 0;
thread_local constinit bool g_qzrHostNiActive = false;
thread_local constinit double g_qzrNiFlushThreshold = 0.0;
}  // namespace CpuContextState

namespace {
using CpuContextState::g_currentCpuContext;
using CpuContextState::g_qzrHostNiActive;
using CpuContextState::g_qzrNiFlushThreshold;

alignas(kCpuContextCopyAlignment) CpuContext g_persistentCpu;
thread_local SehRecoverySlots g_sehRecovery{};

// Used on return to code with no guest context, so the whole saved MXCSR comes back, not just the
// flush bits. The mirror and threshold are derived from it, as there is no FPSCR to consult.
void RestoreSavedMxcsr(uint32_t saved) {
  if (_mm_getcsr() != saved) _mm_setcsr(saved);
  g_qzrHostNiActive = (saved & kMxcsrFlushDenormals) != 0;
  g_qzrNiFlushThreshold = g_qzrHostNiActive ? kNiFlushThreshold : 0.0;
}

void LeaveScope(CpuContext* previous, uint32_t savedMxcsr) {
  g_currentCpuContext = previous;
  if (previous != nullptr) {
    // The mode comes from the outer record as it stands now, so a change made to its fpscr inside
    // the scope takes effect here.
    QzrApplyHostNiMode(previous->fpscr);
  } else {
    RestoreSavedMxcsr(savedMxcsr);
  }
}
}  // namespace

CpuContext* GetPersistentCpuContext() { return &g_persistentCpu; }

void InitializePersistentCpuContext() {
  if (g_persistentCpu.r[2] == 0) g_persistentCpu.r[2] = kSmallDataBaseR2;
  if (g_persistentCpu.r[13] == 0) g_persistentCpu.r[13] = kSmallDataBaseR13;
}

CpuContext* CurrentCpuContext() {
  CpuContext* ctx = g_currentCpuContext;
  if (ctx == nullptr) {
    std::fputs("[runtime] CRITICAL: CurrentCpuContext is NULL. Did you forget to create a CpuContextScope?\n",
               stderr);
    RuntimeCrash::AbortAfterFatalReport(
        "Runtime context failure",
        "The game stopped because a translated function tried to run without a CPU context.");
  }
  if (ctx->r[1] == 0) {
    std::fputs("[runtime] CRITICAL: Guest Stack Pointer (r1) is NULL (0x00000000). The emulated program has crashed.\n",
               stderr);
    RuntimeCrash::AbortAfterFatalReport(
        "Guest execution failure",
        "The game stopped because the guest stack pointer became null while translated code was running.");
  }
  return ctx;
}

void QzrApplyHostNiMode(uint32_t fpscr) { QzrApplyHostNiModeOver(_mm_getcsr(), fpscr); }

void QzrApplyHostNiModeOver(uint32_t current, uint32_t fpscr) {
  const bool ni = (fpscr & kFpscrNi) != 0;
  // Only the two flush bits change: with NI set 0x1f80 becomes 0x9fc0, and without it 0x9fc0 goes
  // back to 0x1f80.
  const uint32_t wanted = (current & ~kMxcsrFlushDenormals) | (ni ? kMxcsrFlushDenormals : 0u);
  if (wanted != current) _mm_setcsr(wanted);
  g_qzrHostNiActive = ni;
  g_qzrNiFlushThreshold = ni ? kNiFlushThreshold : 0.0;
}


CpuContextScope::CpuContextScope(CpuContext* ctx) : previous_(g_currentCpuContext), savedMxcsr_(_mm_getcsr()) {
  g_currentCpuContext = ctx;
  if (ctx != nullptr) QzrApplyHostNiMode(ctx->fpscr);
}

CpuContextScope::~CpuContextScope() { LeaveScope(previous_, savedMxcsr_); }

GuestInterruptCallbackContext::GuestInterruptCallbackContext() : previous_(g_currentCpuContext) {
  const CpuContext* source = previous_ != nullptr ? previous_ : &g_persistentCpu;
  std::memcpy(&copy_, source, sizeof(CpuContext));
  g_currentCpuContext = &copy_;
  // Must be read before the copy's NI mode is applied, or the restore would bring back the
  // callback's mode.
  savedMxcsr_ = _mm_getcsr();
  QzrApplyHostNiMode(copy_.fpscr);
}

GuestInterruptCallbackContext::~GuestInterruptCallbackContext() { LeaveScope(previous_, savedMxcsr_); }

SehRecoverySlots& CurrentSehRecoverySlots() { return g_sehRecovery; }
