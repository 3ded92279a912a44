// Indirect calls and jumps through the published registry: memos, restores, special addresses and the stops.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "cpu/indirect_dispatch.h"
#include "cpu/native_registration.h"
#include "cpu/nonvolatile_guards.h"
#include "cpu/translated_function_registry.h"
#include "cpu/game_graphics_options.h"

namespace {
constexpr uint32_t kSlotA = 0x80200000;
// 0x800 bytes are 512 words, and 512 * 433 is 0 modulo 512, so the slot does not change.
constexpr uint32_t kSlotB = kSlotA + 0x800;  // same memo slot as kSlotA
constexpr uint32_t kNativeNoRaw = 0x80200100;
constexpr uint32_t kThrowingNative = 0x80200200;
constexpr uint32_t kMaskedTranslation = 0x80200300;
// Not an arbitrary choice like its neighbours: the dispatcher edits r4 for this address, so moving
// it would break the post-processing test.
constexpr uint32_t kPostProcessing = 0x8023BD38;
constexpr uint32_t kRawTranslation = 0x80200400;
constexpr uint32_t kRawNative = 0x80200500;
// Registered as the natives of the registration tables are: their entry restores r14..r31 itself.
constexpr uint32_t kRegisteredNative = 0x80200600;
constexpr uint32_t kRegisteredThrowingNative = 0x80200700;
// Without a raw record: warm calls go through the resolved memo.
constexpr uint32_t kTranslationNoRaw = 0x80200A00;
constexpr uint32_t kClobberingNativeNoRaw = 0x80200B00;

// Written by the guest functions below and read by the tests after the call. They keep their value
// from one test to the next, so a test has to cause a fresh write before it reads one.
uint32_t g_seenR4 = 0;
uint32_t g_seenExecutionAddress = 0;
uint32_t g_seenMxcsr = 0;

void SetsR3ToA(CpuContext* ctx) { ctx->r[3] = 0xA; }
void SetsR3ToB(CpuContext* ctx) { ctx->r[3] = 0xB; }
void NativeNoRaw(CpuContext* ctx) {
  g_seenExecutionAddress = RecompMod::CurrentTranslatedExecutionAddress();
  ctx->r[3] = 0x1234;
}
// Overwrites r14 to r31 and all 32 floating-point registers before throwing, so the registers that
// hold their old value afterwards are exactly those that a guard restored during unwinding.
void ClobbersThenThrows(CpuContext* ctx) {
  for (int n = 14; n < 32; ++n) ctx->r[n] = 0xBAD;
  for (int n = 0; n < 32; ++n) ctx->f[n].u64 = 0xBAD;
  throw std::runtime_error("guest fault");
}
void ClobbersFprs(CpuContext* ctx) {
  // Samples the mode while the guest function runs; the caller's MXCSR after the call can be a
  // different one.
  g_seenMxcsr = _mm_getcsr();
  for (int n = 0; n < 32; ++n) ctx->f[n].u64 = 0xBAD;
  ctx->r[31] = 0xBAD;
}
void SeesR4(CpuContext* ctx) { g_seenR4 = ctx->r[4]; }
void SeesAddressClobbersR31(CpuContext* ctx) {
  g_seenExecutionAddress = RecompMod::CurrentTranslatedExecutionAddress();
  // Adds instead of assigning, so a target that ran twice or not at all shows up in r3.
  ctx->r[3] += 1;
  ctx->r[31] = 0xBAD;
}

// Filled during static initialization through the global object below, so the functions are in the
// registry before a test makes its first lookup.
struct Registrations {
  Registrations() {
    Register({kSlotA, "slot_a", 0, 0, 0, nullptr, &SetsR3ToA, 0, 0});
    Register({kSlotB, "slot_b", 0, 0, 0, nullptr, &SetsR3ToB, 0, 0});
    Register({kNativeNoRaw, "native_no_raw", 0, 0, 0, nullptr, &NativeNoRaw, 0, 2});
    // In these lists the fifth value is the mask, the last but one the raw-dispatch flag and the
    // last the kind. 0xC0000000 keeps f30 and f31.
    Register({kThrowingNative, "throwing_native", 0, 0, 0xC0000000, nullptr, &ClobbersThenThrows, 1, 2});
    // 0xFFFC0000 sets bits 18 to 31, a run that ends at f31, so f17 is the first register that
    // stays clobbered.
    Register({kMaskedTranslation, "masked", 0, 0, 0xFFFC0000, nullptr, &ClobbersFprs, 0, 0});
    Register({kPostProcessing, "post_processing", 0, 0, 0, nullptr, &SeesR4, 1, 0});
    Register({kRawTranslation, "raw_translation", 0, 0, 0, nullptr, &SeesAddressClobbersR31, 1, 0});
    Register({kRawNative, "raw_native", 0, 0, 0, nullptr, &SeesAddressClobbersR31, 1, 2});
    // Uses the same guest function as raw_native, so the two differ in how they are registered and
    // not in what they do.
    Register(NativeRegistration<&SeesAddressClobbersR31>(kRegisteredNative, "registered_native"));
    Register(NativeRegistration<&ClobbersThenThrows>(kRegisteredThrowingNative, "registered_throwing", 0xC0000000));
    Register({kTranslationNoRaw, "translation_no_raw", 0, 0, 0, nullptr, &SeesAddressClobbersR31, 0, 0});
    Register({kClobberingNativeNoRaw, "clobbering_native_no_raw", 0, 0, 0, nullptr, &SeesAddressClobbersR31, 0, 2});
  }
  static void Register(TranslatedFunctionInfo info) { TranslatedFunctionRegistry::Register(info); }
} g_registrations;

class IndirectDispatch : public testing::Test {
 protected:
  // Gives each register a value of its own, such as r31 = 0x11F, so a restore from the wrong slot
  // is noticed as well. The memset also leaves pc, lr and fpscr at 0.
  void SetUp() override {
    std::memset(&ctx_, 0, sizeof(ctx_));
    ctx_.r[1] = 0x81700000;
    for (int n = 0; n < 32; ++n) {
      // r1 keeps the stack address set above, which the jump report prints later.
      ctx_.r[n] = n == 1 ? ctx_.r[1] : 0x100 + n;
      ctx_.f[n].u64 = 0x4000000000000000ull + n;
    }
  }
  CpuContext ctx_;
};

TEST(DispatchMemo, SlotIsTheAddressWordTimes433Modulo512) {
  struct SlotCase {
    uint32_t address;
    uint32_t slot;
  };
  // Worked out by hand: any other multiplier or shift moves at least one of these.
  const SlotCase cases[] = {
      {0x80200000, 0},   {0x80200002, 0},    // the two low bits do not count
      {0x80200004, 433}, {0x80200008, 354},  // 866 - 512
      {0x80200010, 196},                     // 1732 - 3 * 512
      {0x80200400, 256},                     // 256 * 433 = 256 modulo 512
      {0xFFFFFFFC, 79},                      // 511 * 433 = -433 modulo 512
  };
  for (const SlotCase& c : cases) {
    EXPECT_EQ(DispatchMemoSlot(c.address), c.slot) << std::hex << c.address;
    // Subtracting two slot pointers gives a distance in entries, so both memo tables are shown to
    // use the same index. The signed copy matches the type of that difference.
    const ptrdiff_t slot = c.slot;
    EXPECT_EQ(&ResolvedDispatchMemoSlot(c.address) - &ResolvedDispatchMemoSlot(0), slot) << std::hex << c.address;
    EXPECT_EQ(&RawDispatchMemoSlot(c.address) - &RawDispatchMemoSlot(0), slot) << std::hex << c.address;
  }
}

// Each call evicts the other address from the slot. A memo that skipped the address comparison
// would run the previous function, and the second call would leave 0xA in r3 instead of 0xB.
TEST_F(IndirectDispatch, AddressesSharingAMemoSlotAlternateCorrectly) {
  ASSERT_EQ(DispatchMemoSlot(kSlotA), DispatchMemoSlot(kSlotB));
  for (int round = 0; round < 3; ++round) {
    InvokeIndirectCpu(kSlotA, &ctx_);
    EXPECT_EQ(ctx_.r[3], 0xAu);
    InvokeIndirectCpu(kSlotB, &ctx_);
    EXPECT_EQ(ctx_.r[3], 0xBu);
  }
  EXPECT_EQ(ResolvedDispatchMemoSlot(kSlotA).guestAddress, kSlotB) << "the last lookup owns the slot";
}

TEST_F(IndirectDispatch, RememberedRawMissFallsThroughToTheResolvedMemo) {
  InvokeIndirectCpu(kNativeNoRaw, &ctx_);
  const IndirectRawDispatchMemoEntry& raw = RawDispatchMemoSlot(kNativeNoRaw);
  // The miss itself is stored: valid with a null pointer means that the address has no raw record,
  // which differs from a slot that has not been filled.
  EXPECT_EQ(raw.valid, 1);
  EXPECT_EQ(raw.guestAddress, kNativeNoRaw);
  EXPECT_EQ(raw.pointer, nullptr);
  // Cleared so that the expected 0x1234 has to come from the second call, the one that meets the
  // remembered miss.
  ctx_.r[3] = 0;
  InvokeIndirectCpu(kNativeNoRaw, &ctx_);
  EXPECT_EQ(ctx_.r[3], 0x1234u);
  EXPECT_EQ(ResolvedDispatchMemoSlot(kNativeNoRaw).pointer->entry, &NativeNoRaw);
  EXPECT_EQ(g_seenExecutionAddress, kNativeNoRaw);
  EXPECT_EQ(RecompMod::CurrentTranslatedExecutionAddress(), 0u);
}

TEST_F(IndirectDispatch, ThrowingNativeRestoresMaskedFprsGprsContextAndAddress) {
  // The first target relies on the dispatcher to restore r14 to r31, the second does it in its own
  // entry; the visible result must be the same.
  for (const uint32_t target : {kThrowingNative, kRegisteredThrowingNative}) {
    // The previous target left clobbered registers behind, so the fixture values are set again.
    SetUp();
    CpuContext other = ctx_;
    // A different context is current during the call, so the dispatcher has to switch to ctx_ and
    // must switch back even when the function throws.
    CpuContextScope current(&other);
    RecompMod::SetCurrentTranslatedExecutionAddress(0x80001111);
    EXPECT_THROW(InvokeIndirectCpu(target, &ctx_), std::runtime_error);
    for (int n = 14; n < 32; ++n) EXPECT_EQ(ctx_.r[n], 0x100u + n) << "r" << n << " at " << std::hex << target;
    EXPECT_EQ(ctx_.f[30].u64, 0x4000000000000000ull + 30);
    EXPECT_EQ(ctx_.f[31].u64, 0x4000000000000000ull + 31);
    EXPECT_EQ(ctx_.f[29].u64, 0xBADu) << "outside the mask";
    EXPECT_EQ(CurrentCpuContextOrNull(), &other);
    EXPECT_EQ(RecompMod::CurrentTranslatedExecutionAddress(), 0x80001111u);
    // The execution address outlives this test, and others expect it to be 0 at the start.
    RecompMod::SetCurrentTranslatedExecutionAddress(0);
  }
}

TEST_F(IndirectDispatch, TranslationRestoresItsFprRunButNotGprs) {
  InvokeIndirectCpu(kMaskedTranslation, &ctx_);
  for (int n = 18; n < 32; ++n) EXPECT_EQ(ctx_.f[n].u64, 0x4000000000000000ull + n) << "f" << n;
  EXPECT_EQ(ctx_.f[17].u64, 0xBADu);
  // A translation's changes to r14 to r31 are passed on to the caller; only the masked
  // floating-point registers are brought back.
  EXPECT_EQ(ctx_.r[31], 0xBADu);
}

TEST_F(IndirectDispatch, WarmCallsOfTargetsKeepingFprsStillRestoreThemEveryTime) {
  CpuContextScope scope(&ctx_);
  for (int call = 0; call < 3; ++call) {
    // f14 to f17 are outside the mask and come back as 0xBAD, so they are set again before each
    // call. Otherwise the check of f17 would pass on the value left by the call before.
    for (int n = 14; n < 32; ++n) ctx_.f[n].u64 = 0x4000000000000000ull + n;
    InvokeIndirectCpu(kMaskedTranslation, &ctx_);
    for (int n = 18; n < 32; ++n) EXPECT_EQ(ctx_.f[n].u64, 0x4000000000000000ull + n) << "f" << n << " call " << call;
    EXPECT_EQ(ctx_.f[17].u64, 0xBADu);
  }
}

// With the current context the dispatcher leaves MXCSR as it finds it. For another context it sets
// the mode from that context's NI bit and restores the caller's mode afterwards.
TEST_F(IndirectDispatch, CurrentContextLeavesMxcsrAloneOtherContextsGetTheirMode) {
  const uint32_t saved = _mm_getcsr();
  ctx_.fpscr = 0;
  {
    CpuContextScope scope(&ctx_);
    // fpscr is 0, so a dispatcher that synchronized here would clear the flush bits and the check
    // below would fail. It is set after entering the scope, so entering cannot undo it.
    _mm_setcsr(saved | kMxcsrFlushDenormals);  // out of step with NI on purpose
    InvokeIndirectCpu(kMaskedTranslation, &ctx_);
    EXPECT_EQ(g_seenMxcsr & kMxcsrFlushDenormals, kMxcsrFlushDenormals);
    // Flushing is off before the second half, so the bits seen there must come from the other
    // context.
    _mm_setcsr(saved & ~kMxcsrFlushDenormals);
  }
  CpuContext niContext = ctx_;
  niContext.fpscr = kFpscrNi;
  InvokeIndirectCpu(kMaskedTranslation, &niContext);
  EXPECT_EQ(g_seenMxcsr & kMxcsrFlushDenormals, kMxcsrFlushDenormals);
  // The mode of niContext must not leak into the caller once the call returns.
  EXPECT_EQ(_mm_getcsr() & kMxcsrFlushDenormals, 0u);
  _mm_setcsr(saved);
}

TEST_F(IndirectDispatch, PostProcessingRoutineLosesDisabledPathsAndPath0x20) {
  // 0xFF loses 0x10, which is disabled here, and 0x20, which is removed regardless of this
  // setting: 0xFF - 0x30 = 0xCF.
  RuntimeGameGraphicsOptions::DisabledPostProcessingPathsState() = 0x10;
  CpuContextScope scope(&ctx_);
  for (int call = 0; call < 2; ++call) {  // the second with a warm raw memo on the current context
    // Set for each call, so the second one cannot pass on an r4 that was already masked.
    ctx_.r[4] = 0xFF;
    InvokeIndirectCpu(kPostProcessing, &ctx_);
    EXPECT_EQ(g_seenR4, 0xCFu) << "call " << call;
  }
  // The setting is shared by the whole process, so it is put back for later tests.
  RuntimeGameGraphicsOptions::DisabledPostProcessingPathsState() = 0;
}

// Warm raw records on the current context: a translation keeps what it changed, a native gets r14..r31 back; both
// run under their own translated execution address. Targets without a raw record keep the same guards through the
// resolved memo, and the raw memo keeps remembering their miss.
TEST_F(IndirectDispatch, WarmRawRecordsOnTheCurrentContext) {
  // On a thread of its own, whose memos start empty: a slot that an earlier test's target shares holds nothing
  // of it, and the first call of each target here is a cold one.
  std::thread([&] {
    struct Case {
      uint32_t target;
      // The expected r31 after the call: 0xBAD where the function's own write stays, 0x11F where
      // it is restored.
      uint32_t keptR31;
      bool raw;
    };
    CpuContextScope scope(&ctx_);
    RecompMod::SetCurrentTranslatedExecutionAddress(0x80001111);
    for (const Case& c : {Case{kRawTranslation, 0xBADu, true}, Case{kRawNative, 0x100u + 31, true},
                          Case{kRegisteredNative, 0x100u + 31, true}, Case{kTranslationNoRaw, 0xBADu, false},
                          Case{kClobberingNativeNoRaw, 0x100u + 31, false}}) {
      // The first call is cold and fills the memos; the next two take the warm path and must give
      // the same results.
      for (int call = 0; call < 3; ++call) {
        ctx_.r[3] = 0;
        ctx_.r[31] = 0x100 + 31;
        g_seenExecutionAddress = 0;
        InvokeIndirectCpu(c.target, &ctx_);
        EXPECT_EQ(ctx_.r[3], 1u);
        EXPECT_EQ(ctx_.r[31], c.keptR31) << std::hex << c.target << " call " << call;
        EXPECT_EQ(g_seenExecutionAddress, c.target);
        EXPECT_EQ(RecompMod::CurrentTranslatedExecutionAddress(), 0x80001111u);
      }
      // Checked for both kinds of target: without a raw record the slot still belongs to this
      // address, but its pointer is null.
      EXPECT_EQ(RawDispatchMemoSlot(c.target).guestAddress, c.target);
      if (c.raw) {
        // A failed assertion returns from the lambda only, so the thread still ends normally and
        // can be joined.
        ASSERT_NE(RawDispatchMemoSlot(c.target).pointer, nullptr) << std::hex << c.target;
      } else {
        EXPECT_EQ(RawDispatchMemoSlot(c.target).pointer, nullptr) << std::hex << c.target;
        EXPECT_EQ(ResolvedDispatchMemoSlot(c.target).pointer->entry, &SeesAddressClobbersR31);
      }
    }
    RecompMod::SetCurrentTranslatedExecutionAddress(0);
  }).join();
}

TEST_F(IndirectDispatch, NullContextMeansThePersistentOne) {
  // Cleared first, because the persistent context keeps its registers between calls and an old 0xA
  // would hide a missing write.
  GetPersistentCpuContext()->r[3] = 0;
  InvokeIndirectCpu(kSlotA, nullptr);
  EXPECT_EQ(GetPersistentCpuContext()->r[3], 0xAu);
}

TEST(DispatchSaveDecision, NativesExceptTheContextLoaderRestoreGprs) {
  TranslatedFunctionInfo info{};
  info.kind = TranslatedFunctionKind::kNative;
  info.guestAddress = 0x80001000;
  EXPECT_TRUE(RestoresGprsAfter(info));
  // Still a native, so the address alone turns the decision around. Restoring r14 to r31 after
  // this routine would undo whatever it had written to them.
  info.guestAddress = kGuestLoadContextAddress;
  EXPECT_FALSE(RestoresGprsAfter(info));
  info.guestAddress = 0x80001000;
  info.kind = TranslatedFunctionKind::kMod;
  EXPECT_FALSE(RestoresGprsAfter(info));
}

TEST(NonvolatileFprGuard, ScatteredMaskRestoresEachSelectedSlot) {
  CpuContext ctx{};
  for (int n = 0; n < 32; ++n) ctx.f[n].u64 = n;
  {
    // Bits 14 and 31 are not neighbours, unlike the run in the masked translation, so each has to
    // be saved separately. 0x3FFF adds bits 0 to 13, which must have no effect.
    PpcNonvolatileFprGuard guard(&ctx, (1u << 14) | (1u << 31) | 0x3FFF);
    for (int n = 0; n < 32; ++n) ctx.f[n].u64 = 99;
  }
  EXPECT_EQ(ctx.f[14].u64, 14u);
  EXPECT_EQ(ctx.f[31].u64, 31u);
  EXPECT_EQ(ctx.f[15].u64, 99u);
  EXPECT_EQ(ctx.f[13].u64, 99u) << "bits below 14 are ignored";
}

using DispatchStopDeathTest = IndirectDispatch;

TEST_F(DispatchStopDeathTest, MissingTargetsEndWithExitCode1) {
  EXPECT_EXIT(InvokeIndirectCpu(0, &ctx_), testing::ExitedWithCode(1),
              "InvokeIndirectCpu: target 0x0 not translated \\(missing function\\)");
  // Set in the parent, so the child process of each following check inherits it; the last one
  // expects it again in the jump report.
  ctx_.lr = 0x80001234;
  EXPECT_EXIT(InvokeIndirectCpu(0x80dead00, &ctx_), testing::ExitedWithCode(1),
              "target 0x80dead00 not translated[^\n]*\n\\[runtime\\] Caller LR = 0x80001234");
  EXPECT_EXIT(InvokeIndirectJump(0, &ctx_), testing::ExitedWithCode(1),
              "InvokeIndirectJump: target 0x0 is not a registered function");
  // pc is 0 and r1 is 0x81700000 from SetUp. ctr is matched as any hexadecimal number, so the test
  // does not fix its value.
  EXPECT_EXIT(InvokeIndirectJump(0x80dead00, &ctx_), testing::ExitedWithCode(1),
              "Indirect jump context: pc=0x0 lr=0x80001234 ctr=0x[0-9a-f]+ r1=0x81700000");
}
}  // namespace
