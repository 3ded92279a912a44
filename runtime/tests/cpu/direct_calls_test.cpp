// Direct calls at known addresses: InvokeDirectCpu in both forms, the FPR-masked static dispatch and the
// statefree gate, against registrations made in this binary's static initialisers.
#include "cpu/direct_calls.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <stdexcept>

#include "memory/memory.h"
#include "support/death_test_style.h"
#include "support/guest_memory_fixture.h"

namespace {
// Checks how direct calls pick the function for a guest address, and which registers, context and
// execution address they put back. The static object g_registrations fills the registry before
// main and records in g_beforePublication what lookups answer at that stage. The tests then call
// by address, and most targets overwrite registers on purpose and store what they saw in globals.
// The DirectCalls fixture gives the registers recognisable values and sets the execution address
// that a call has to restore.
constexpr uint32_t kNative = 0x80300000;
constexpr uint32_t kMaskedNative = 0x80300100;
constexpr uint32_t kBaseOnly = 0x80300200;
constexpr uint32_t kOverridden = 0x80300300;  // base translation and a native
constexpr uint32_t kModWins = 0x80300400;     // base translation and a mod translation
constexpr uint32_t kUnregistered = 0x80300500;
constexpr uint32_t kThrowing = 0x80300600;
constexpr uint32_t kTenArguments = 0x80300700;
constexpr uint32_t kLate = 0x80300800;  // registered after its first lookup, before publication
constexpr uint32_t kStaticallyBound = 0x80300900;
// Absent from Registrations, because the static dispatch gets its function as a template argument.
constexpr uint32_t kMasked = 0x80300A00;

struct Seen {
  CpuContext* context;
  uint32_t executionAddress;
  uint32_t mxcsr;
};
Seen g_seen{};

void Observe(CpuContext* ctx) {
  // These values have to be taken inside the target, since the caller's state is expected back by
  // the time the call returns.
  g_seen = {CurrentCpuContextOrNull(), RecompMod::CurrentTranslatedExecutionAddress(), _mm_getcsr()};
}
void ClobberNonvolatiles(CpuContext* ctx) {
  Observe(ctx);
  // r14 to r31 are the registers a guard has to restore. All the FPRs are overwritten too, so a
  // test can see exactly which ones a mask covers.
  for (int n = 14; n < 32; ++n) ctx->r[n] = 0xBAD;
  for (int n = 0; n < 32; ++n) ctx->f[n].u64 = 0xBAD;
  // r3 tells which function ran: 0x600D for this one, 0xBA5E for the base translation and 0x30D
  // for the mod translation.
  ctx->r[3] = 0x600D;
}
void BaseTranslation(CpuContext* ctx) {
  ClobberNonvolatiles(ctx);
  ctx->r[3] = 0xBA5E;
}
void ModTranslation(CpuContext* ctx) { ctx->r[3] = 0x30D; }
void ThrowAfterClobbering(CpuContext* ctx) {
  // The registers are overwritten before the throw, so a guard that is skipped during unwinding
  // would be noticed.
  ClobberNonvolatiles(ctx);
  throw std::runtime_error("guest fault");
}

uint32_t g_tenArguments[10];
uint32_t TenArguments(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g, uint32_t h,
                      uint32_t i, uint32_t j) {
  const uint32_t args[] = {a, b, c, d, e, f, g, h, i, j};
  std::copy(std::begin(args), std::end(args), g_tenArguments);
  g_seen.executionAddress = RecompMod::CurrentTranslatedExecutionAddress();
  // The signature has no context parameter, so the registers are reached through the current
  // context. One must be installed when this runs.
  for (int n = 14; n < 32; ++n) CurrentCpuContextOrNull()->r[n] = 0xBAD;
  return a + j;
}

void Register(uint32_t guestAddr, GuestEntry entry, uint8_t kind, uint32_t mask = 0) {
  TranslatedFunctionRegistry::Register({guestAddr, "direct_call_test", 0, 0, mask, nullptr, entry, 0, kind});
}

// What the templates answered during static initialisation, before the registry was published.
struct BeforePublication {
  // Both gate flags start as the opposite of what the test expects, so they pass only if the
  // constructor below really set them.
  bool gateBeforeRegistration = true;
  bool gateAfterRegistration = false;
  const TranslatedFunctionInfo* resolvedBeforeRegistration = nullptr;
  const TranslatedFunctionInfo* resolvedAfterRegistration = nullptr;
  uint32_t result = 0;
};
BeforePublication g_beforePublication;

struct Registrations {
  Registrations() {
    Register(kNative, &ClobberNonvolatiles, TranslatedFunctionKind::kNative);
    // Bit n of the mask stands for fn, so 0xFFFFC000, with bits 14 to 31 set, covers f14 to f31.
    Register(kMaskedNative, &ClobberNonvolatiles, TranslatedFunctionKind::kNative, 0xFFFFC000);
    Register(kBaseOnly, &BaseTranslation, TranslatedFunctionKind::kBase);
    // Winners first: a later registration that takes over an address is reported at publication.
    Register(kOverridden, &ClobberNonvolatiles, TranslatedFunctionKind::kNative);
    Register(kOverridden, &BaseTranslation, TranslatedFunctionKind::kBase);
    Register(kModWins, &ModTranslation, TranslatedFunctionKind::kMod);
    Register(kModWins, &BaseTranslation, TranslatedFunctionKind::kBase);
    Register(kThrowing, &ThrowAfterClobbering, TranslatedFunctionKind::kNative);
    // An entry takes a CpuContext, so the ten-integer function is registered through its adaptor.
    Register(kTenArguments, &AbiRawCpuThunk<&TenArguments>::Invoke, TranslatedFunctionKind::kNative);
    Register(kGuestLoadContextAddress, &ClobberNonvolatiles, TranslatedFunctionKind::kNative);

    // The order is the test: look kLate up while it is absent, register it, then look it up again
    // through the same templates. A miss remembered from the first round would show in the second.
    g_beforePublication.gateBeforeRegistration = IsBaseTranslatedCpuTargetActive<kLate>();
    g_beforePublication.resolvedBeforeRegistration = ResolveDirectCpuTargetInfoCached<kLate>();
    Register(kLate, &BaseTranslation, TranslatedFunctionKind::kBase);
    g_beforePublication.gateAfterRegistration = IsBaseTranslatedCpuTargetActive<kLate>();
    g_beforePublication.resolvedAfterRegistration = ResolveDirectCpuTargetInfoCached<kLate>();
    CpuContext ctx = ZeroedGuestContext();
    InvokeDirectCpu<kLate>(&ctx);
    g_beforePublication.result = ctx.r[3];
  }
} g_registrations;
}  // namespace

template <>
struct StaticDirectCpuBinding<kStaticallyBound> {
  // Binds the address at compile time. The specialisation has to stand before the first use of the
  // template with this address, and outside the unnamed namespace, because it belongs to the
  // template's own namespace. The address is not registered, so a call that needed the registry
  // would find no target.
  static constexpr bool kBound = true;
  static constexpr auto kFunction = &TenArguments;
};

namespace {
class DirectCalls : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    for (int n = 0; n < 32; ++n) {
      // r1 keeps the value from the base fixture, because the stack-argument tests write at r1 +
      // 8.
      if (n != 1) ctx_.r[n] = 0x100 + n;
      // The FPRs are compared as raw bits, and adding n gives each one a different pattern.
      ctx_.f[n].u64 = 0x4000000000000000ull + n;
    }
    g_seen = {};
    // Plays the part of the caller's address. It equals none of the targets, so a test can tell a
    // restored address from one left behind.
    RecompMod::SetCurrentTranslatedExecutionAddress(0x80001234);
  }
  // Keeps the fixture's address from carrying over into later tests.
  void TearDown() override { RecompMod::SetCurrentTranslatedExecutionAddress(0); }

  void ExpectNonvolatileGprsKept() {
    for (int n = 14; n < 32; ++n) EXPECT_EQ(ctx_.r[n], 0x100u + n) << "r" << n;
  }
};

TEST(DirectCallsBeforePublication, EveryCallLooksTheAddressUpAgain) {
  EXPECT_FALSE(g_beforePublication.gateBeforeRegistration);
  EXPECT_EQ(g_beforePublication.resolvedBeforeRegistration, nullptr);
  EXPECT_TRUE(g_beforePublication.gateAfterRegistration) << "the earlier miss was not cached";
  EXPECT_NE(g_beforePublication.resolvedAfterRegistration, nullptr);
  EXPECT_EQ(g_beforePublication.result, 0xBA5Eu);
  EXPECT_TRUE(IsBaseTranslatedCpuTargetActive<kLate>());
}

TEST_F(DirectCalls, NativeTargetGetsGprGuardAndTheExecutionAddress) {
  InvokeDirectCpu<kNative>(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0x600Du);
  ExpectNonvolatileGprsKept();
  EXPECT_EQ(ctx_.f[31].u64, 0xBADu) << "mask 0 guards no FPR";
  EXPECT_EQ(g_seen.executionAddress, kNative);
  EXPECT_EQ(g_seen.context, &ctx_);
  EXPECT_EQ(RecompMod::CurrentTranslatedExecutionAddress(), 0x80001234u);
  // The cached lookup must give the very entry that the slow one finds, not merely an equal one.
  EXPECT_EQ(ResolveDirectCpuTargetInfoCached<kNative>(), TranslatedFunctionRegistry::FindByAddressPtrSlow(kNative));
}

TEST_F(DirectCalls, MaskedNativeGetsItsFprsBack) {
  InvokeDirectCpu<kMaskedNative>(&ctx_);
  for (int n = 14; n < 32; ++n) EXPECT_EQ(ctx_.f[n].u64, 0x4000000000000000ull + n) << "f" << n;
  // f1 lies outside the mask, so it keeps the target's value.
  EXPECT_EQ(ctx_.f[1].u64, 0xBADu);
}

TEST_F(DirectCalls, ContextLoaderKeepsItsRegisters) {
  InvokeDirectCpu<kGuestLoadContextAddress>(&ctx_);
  // The registers that a context loader writes are its result, so a guard that put back r14 to r31
  // would undo the load.
  EXPECT_EQ(ctx_.r[20], 0xBADu);
}

TEST_F(DirectCalls, BaseTranslationTargetIsNotGuarded) {
  InvokeDirectCpu<kBaseOnly>(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0xBA5Eu);
  EXPECT_EQ(ctx_.r[20], 0xBADu);
}

TEST_F(DirectCalls, NativeOverridesTheBaseTranslation) {
  InvokeDirectCpu<kOverridden>(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0x600Du);
  ExpectNonvolatileGprsKept();
}

TEST_F(DirectCalls, NullContextMeansThePersistentOne) {
  // Cleared first, so the 0x600D can only come from this call. ctx_ is current meanwhile, which
  // shows that null does not mean the current context.
  GetPersistentCpuContext()->r[3] = 0;
  InvokeDirectCpu<kNative>(nullptr);
  EXPECT_EQ(GetPersistentCpuContext()->r[3], 0x600Du);
}

TEST_F(DirectCalls, OtherContextIsInstalledForTheCallAndRestoredAfterAThrow) {
  CpuContext other = ZeroedGuestContext();
  other.fpscr = kFpscrNi;
  // Taken while ctx_ is current, so the later comparison shows that the NI setting of the other
  // context does not outlast the call.
  const uint32_t mxcsr = _mm_getcsr();
  for (int n = 14; n < 32; ++n) other.r[n] = n;
  EXPECT_THROW(InvokeDirectCpu<kThrowing>(&other), std::runtime_error);
  EXPECT_EQ(g_seen.context, &other);
  EXPECT_EQ(g_seen.mxcsr & kMxcsrFlushDenormals, kMxcsrFlushDenormals);
  EXPECT_EQ(g_seen.executionAddress, kThrowing);
  EXPECT_EQ(CurrentCpuContextOrNull(), &ctx_);
  EXPECT_EQ(_mm_getcsr(), mxcsr);
  EXPECT_EQ(RecompMod::CurrentTranslatedExecutionAddress(), 0x80001234u);
  EXPECT_EQ(other.r[31], 31u) << "the GPR guard ran while the exception passed";
}

TEST_F(DirectCalls, TenArgumentNativeTakesTheLastTwoFromTheGuestStack) {
  // r3 to r10 carry 1 to 8, and the two stack words carry 9 and 10. The result is the first plus
  // the last argument, 1 + 10 = 11.
  for (uint32_t n = 0; n < 8; ++n) ctx_.r[3 + n] = n + 1;
  Memory::Write32(ctx_.r[1] + 8, 9);
  Memory::Write32(ctx_.r[1] + 12, 10);
  InvokeDirectCpu<kTenArguments>(&ctx_);
  for (uint32_t n = 0; n < 10; ++n) EXPECT_EQ(g_tenArguments[n], n + 1);
  EXPECT_EQ(ctx_.r[3], 11u);
  ExpectNonvolatileGprsKept();
}

TEST_F(DirectCalls, StaticallyBoundFormCallsTheAdaptorWithoutLookupOrExecutionAddress) {
  for (uint32_t n = 0; n < 8; ++n) ctx_.r[3 + n] = 10 * n;
  Memory::Write32(ctx_.r[1] + 8, 80);
  Memory::Write32(ctx_.r[1] + 12, 90);
  InvokeDirectCpu<kStaticallyBound>(&ctx_);
  EXPECT_EQ(g_tenArguments[9], 90u);
  EXPECT_EQ(ctx_.r[3], 90u);
  // The target still saw the caller's address, whereas a call through the registry shows the
  // target its own.
  EXPECT_EQ(g_seen.executionAddress, 0x80001234u);
  ExpectNonvolatileGprsKept();
}

TEST_F(DirectCalls, UnregisteredTargetEndsWithTheMissingTargetReport) {
  // Threads of earlier tests may hold locks that a forked child would need.
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  // The report must name this value as the caller.
  ctx_.lr = 0x80044C74;
  EXPECT_EXIT(InvokeDirectCpu<kUnregistered>(&ctx_), testing::ExitedWithCode(1),
              "target 0x80300500 not translated \\(missing function\\)\n.*Caller LR = 0x80044c74");
}

void MaskedTarget(CpuContext* ctx) {
  Observe(ctx);
  for (int n = 0; n < 32; ++n) ctx->f[n].u64 = 0xBAD;
}
void MaskedThrowingTarget(CpuContext* ctx) {
  MaskedTarget(ctx);
  throw std::runtime_error("guest fault");
}

TEST_F(DirectCalls, KnownTranslatedTargetPutsBackTheMaskedSlotsOnly) {
  // The mask 0x80000000 has only bit 31 set, so f31 is put back while f30 and f1 keep the target's
  // values.
  DispatchKnownTranslatedCpuTargetStatic<kMasked, 0x80000000, &MaskedTarget>(&ctx_);
  EXPECT_EQ(ctx_.f[31].u64, 0x4000000000000000ull + 31);
  EXPECT_EQ(ctx_.f[1].u64, 0xBADu);
  EXPECT_EQ(ctx_.f[30].u64, 0xBADu);
  EXPECT_EQ(g_seen.executionAddress, 0x80001234u) << "the current context's caller keeps its address";

  // The call above left 0xBAD in most FPRs, so they are filled afresh.
  for (int n = 0; n < 32; ++n) ctx_.f[n].u64 = n;
  // 0x2C000000 is 0x20000000 + 0x08000000 + 0x04000000, that is bits 29, 27 and 26. The gap at f28
  // shows that slots are chosen bit by bit and not as a range.
  DispatchKnownTranslatedCpuTargetStatic<kMasked, 0x2C000000, &MaskedTarget>(&ctx_);
  for (int n : {26, 27, 29}) EXPECT_EQ(ctx_.f[n].u64, static_cast<uint64_t>(n)) << n;
  for (int n : {28, 30, 31}) EXPECT_EQ(ctx_.f[n].u64, 0xBADu) << n;
}

TEST_F(DirectCalls, KnownTranslatedTargetOnAnotherContextInstallsItAndRestoresOnThrow) {
  CpuContext other = ZeroedGuestContext();
  other.f[31].u64 = 31;
  // The extra parentheses keep the macro from splitting its argument at the commas of the template
  // list.
  EXPECT_THROW((DispatchKnownTranslatedCpuTargetStatic<kMasked, 0x80000000, &MaskedThrowingTarget>(&other)),
               std::runtime_error);
  EXPECT_EQ(g_seen.context, &other);
  // With a context other than the current one, the target's own address is installed along with
  // it, and both have to be undone when the exception passes.
  EXPECT_EQ(g_seen.executionAddress, kMasked);
  EXPECT_EQ(other.f[31].u64, 31u);
  EXPECT_EQ(CurrentCpuContextOrNull(), &ctx_);
  EXPECT_EQ(RecompMod::CurrentTranslatedExecutionAddress(), 0x80001234u);
}

TEST(StatefreeGate, TrueOnlyWhileTheBaseTranslationWins) {
  EXPECT_TRUE(IsBaseTranslatedCpuTargetActive<kBaseOnly>());
  // Asked a second time because a remembered answer must agree with the first.
  EXPECT_TRUE(IsBaseTranslatedCpuTargetActive<kBaseOnly>());
  EXPECT_FALSE(IsBaseTranslatedCpuTargetActive<kOverridden>());
  EXPECT_FALSE(IsBaseTranslatedCpuTargetActive<kModWins>());
  EXPECT_FALSE(IsBaseTranslatedCpuTargetActive<kUnregistered>());
}

TEST_F(DirectCalls, ClosedGateRunsTheWinnerThroughTheRegistry) {
  InvokeGatedFullStateCpu<kModWins, &BaseTranslation>(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0x30Du) << "the mod translation, not the base";
  // The gate is closed here as well, but a missing registration falls back to the function given
  // as template argument, where InvokeDirectCpu would end the process.
  InvokeGatedFullStateCpu<kUnregistered, &BaseTranslation>(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0xBA5Eu) << "nothing registered: the base translation itself";
}
}  // namespace
