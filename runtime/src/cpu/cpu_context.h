// The guest PowerPC register record and the per-thread current context.
#pragma once

#include <cstddef>
#include <cstdint>

// One FPR slot: a double (scalar instructions) or a paired single (ps0 in bits 63..32, ps1 in 31..0).
union FprSlot {
  double f64;
  uint64_t u64;
};
static_assert(sizeof(FprSlot) == 8);

// Plain data, host byte order, no gaps; every translated function takes one by pointer.
struct CpuContext {
  uint32_t r[32];
  uint32_t cr;
  uint32_t lr;
  uint32_t ctr;
  uint32_t xer;
  uint32_t fpscr;
  uint32_t pc;  // not maintained by translated code or the dispatch: may be stale
  FprSlot f[32];
  uint32_t gqr[8];
  uint32_t hid0;
  uint32_t hid1;
  uint32_t hid2;
  uint32_t srr0;
  uint32_t srr1;
  uint32_t msr;
};
static_assert(offsetof(CpuContext, cr) == 128);
static_assert(offsetof(CpuContext, f) == 152 && offsetof(CpuContext, f) % 8 == 0);
static_assert(offsetof(CpuContext, gqr) == 408);
static_assert(offsetof(CpuContext, msr) == 460);

// The alignment of the register records that thread switches copy: the copy's 32-byte moves split cache lines on
// a record placed less aligned.
inline constexpr size_t kCpuContextCopyAlignment = 32;

// Copies a whole register record in fixed-size vector moves; a plain copy of this size compiles to rep movsq,
// several times slower on the thread-switch path.
inline void CopyCpuContext(CpuContext& dst, const CpuContext& src) {
  using Block = unsigned char __attribute__((vector_size(32)));
  using Tail = unsigned char __attribute__((vector_size(16)));
  constexpr size_t kBlocks = sizeof(CpuContext) / sizeof(Block);
  static_assert(sizeof(CpuContext) == kBlocks * sizeof(Block) + sizeof(Tail));
  auto* to = reinterpret_cast<unsigned char*>(&dst);
  const auto* from = reinterpret_cast<const unsigned char*>(&src);
  // All loads before the stores: 15 vector registers, and no aliasing question between dst and src.
  Block blocks[kBlocks];
  Tail tail;
#pragma GCC unroll 16
  for (size_t i = 0; i < kBlocks; ++i) __builtin_memcpy(&blocks[i], from + i * sizeof(Block), sizeof(Block));
  __builtin_memcpy(&tail, from + kBlocks * sizeof(Block), sizeof(Tail));
#pragma GCC unroll 16
  for (size_t i = 0; i < kBlocks; ++i) __builtin_memcpy(to + i * sizeof(Block), &blocks[i], sizeof(Block));
  __builtin_memcpy(to + kBlocks * sizeof(Block), &tail, sizeof(Tail));
}

inline constexpr uint32_t kFpscrNi = 0x4;
inline constexpr uint32_t kMxcsrFlushDenormals = 0x8040;  // FTZ | DAZ
inline constexpr uint32_t kMsrEe = 0x8000;
inline constexpr double kNiFlushThreshold = 1.1754943508222875e-38;  // 2^-126
// The guest executable's small-data bases, the values of r2 and r13.
inline constexpr uint32_t kSmallDataBaseR2 = 0x806FE720;
inline constexpr uint32_t kSmallDataBaseR13 = 0x806F87C0;

CpuContext* GetPersistentCpuContext();
// The context a replacement works on: its own, or the persistent one when called with none.
inline CpuContext* OrPersistent(CpuContext* ctx) { return ctx != nullptr ? ctx : GetPersistentCpuContext(); }
// Sets r2 and r13 of the persistent context to the guest's small-data bases when they are still 0.
void InitializePersistentCpuContext();
// The calling thread's current context; never null (a missing context or a null r1 is fatal).
CpuContext* CurrentCpuContext();
namespace CpuContextState {
// Per-thread state behind the accessors below; constinit so reads need no TLS wrapper call.
extern thread_local constinit CpuContext* g_currentCpuContext;
extern thread_local constinit uint32_t g_currentTranslatedExecutionAddress;
// Mirror of FPSCR.NI for this thread, and the single-precision flush threshold (2^-126 under NI, else 0).
extern thread_local constinit bool g_qzrHostNiActive;
extern thread_local constinit double g_qzrNiFlushThreshold;
}  // namespace CpuContextState

// The current context or null, for code that tolerates none.
inline CpuContext* CurrentCpuContextOrNull() { return CpuContextState::g_currentCpuContext; }
// Mirrors FPSCR.NI onto this thread's MXCSR (FTZ|DAZ); writes MXCSR only when it changes.
void QzrApplyHostNiMode(uint32_t fpscr);
// QzrApplyHostNiMode where the MXCSR is known to hold `mxcsr` (as a fiber switch reports it): it is not read.
void QzrApplyHostNiModeOver(uint32_t mxcsr, uint32_t fpscr);
inline bool QzrHostNiActive() { return CpuContextState::g_qzrHostNiActive; }
inline double QzrNiFlushThreshold() { return CpuContextState::g_qzrNiFlushThreshold; }

// Makes `ctx` the current context of this thread for the scope's lifetime.
class CpuContextScope {
 public:
  explicit CpuContextScope(CpuContext* ctx);
  ~CpuContextScope();
  CpuContextScope(const CpuContextScope&) = delete;
  CpuContextScope& operator=(const CpuContextScope&) = delete;

 private:
  CpuContext* previous_;
  uint32_t savedMxcsr_;
};

// Runs a guest callback from host code on a private copy of the current (or persistent) context;
// register changes made by the callback are discarded at the end of the scope.
class GuestInterruptCallbackContext {
 public:
  GuestInterruptCallbackContext();
  ~GuestInterruptCallbackContext();
  GuestInterruptCallbackContext(const GuestInterruptCallbackContext&) = delete;
  GuestInterruptCallbackContext& operator=(const GuestInterruptCallbackContext&) = delete;

  CpuContext* context() { return &copy_; }

 private:
  CpuContext copy_;
  CpuContext* previous_;
  uint32_t savedMxcsr_;
};

namespace RecompMod {
// Guest address of the registration this thread is executing, 0 when none.
inline uint32_t CurrentTranslatedExecutionAddress() { return CpuContextState::g_currentTranslatedExecutionAddress; }
inline void SetCurrentTranslatedExecutionAddress(uint32_t guestAddr) {
  CpuContextState::g_currentTranslatedExecutionAddress = guestAddr;
}
}  // namespace RecompMod

// Recovery slots of the guarded guest calls, filled by the host exception handler.
struct SehRecoverySlots {
  void* jumpTarget;  // non-null while a guarded call is armed
  uint32_t lastExceptionCode;
  uint64_t lastExceptionAddress;
  uint64_t lastAccessedAddress;
  uint32_t lastAccessType;  // 0 read, 1 write, 8 execute
};
SehRecoverySlots& CurrentSehRecoverySlots();
