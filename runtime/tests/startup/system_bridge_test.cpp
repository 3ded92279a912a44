// Guest bring-up: the low-memory defaults, region lookup, embedded sections and the guarded constructor walk.
#include "startup/system_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cpu/cpu_context.h"
#include "cpu/static_init_order.h"
#include "cpu/translated_function_registry.h"
#include "diagnostics/host_fault_logger.h"
#include "memory/data_sections.h"
#include "memory/memory.h"
#include "support/death_test_style.h"

namespace {
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Checks guest start-up by running the seeding, section copying and constructor walk on real guest
// memory. Apart from the region lookup, each test does its work in a death-test child, which
// reports through its exit code and, in most tests, the text it leaves on stderr. The three guest
// constructors are registered during static initialisation, so a re-executed child has them before
// its body runs. Inside a child, Memory::Init comes first, because the seeding, the copying and
// the table reads all work on guest addresses.
Memory::Config Mem1OnlyConfig() { return Memory::Config{{{"MEM1", 0x80000000, 0x01800000}}}; }

class FreshBringUpProcess : public ::testing::Test {
 protected:
  // As a fixture member it is set before the test body and given back after it. The re-executed
  // child starts with untouched guest memory and zeroed counters, which the exact counts below
  // depend on.
  test_support::ScopedDeathTestStyle deathTestStyle_{"threadsafe"};
};

TEST(FindRegionConfigTest, NamesMustMatchInFull) {
  const Memory::Config config = Memory::Config::WiiDefaults();
  // Asserted rather than expected, because the next line dereferences the result.
  ASSERT_NE(SystemBridge::FindRegionConfig(config, "MEM1"), nullptr);
  EXPECT_EQ(SystemBridge::FindRegionConfig(config, "MEM1")->base, 0x80000000u);
  EXPECT_EQ(SystemBridge::FindRegionConfig(config, "MEM2")->size, 0x8000000u);
  // A bare prefix of two existing names must find neither of them.
  EXPECT_EQ(SystemBridge::FindRegionConfig(config, "MEM"), nullptr);
  EXPECT_EQ(SystemBridge::FindRegionConfig(Memory::Config{}, "MEM1"), nullptr);
}

// The first call finds zeroed memory and writes all 29 words. The second reports 19, so ten words
// are written only while they still hold 0, and the other 19 are written again each time.
TEST_F(FreshBringUpProcess, ConsoleLayoutSeeds29DefaultsThenOnlyTheForcedOnes) {
  EXPECT_EXIT(
      {
        const Memory::Config config = Memory::Config::WiiDefaults();
        Memory::Init(config);
        SystemBridge::SeedLowMemDefaults(config, 0, {});
        bool ok = Memory::Read32(0x80000000) == 0x53515650 && Memory::Read32(0x800017D8) == 0;
        ok = ok && Memory::Read32(0x80003108) == 0x81800000 && Memory::Read32(0x80003110) == 0x817F0520;
        ok = ok && Memory::Read32(0x80003128) == 0x97DC0000 && Memory::Read32(0x80003130) == 0x97FC0000;
        ok = ok && Memory::Read32(0x8000314C) == 0x98000000;
        SystemBridge::SeedLowMemDefaults(config, 0, {});  // the unforced words are no longer 0
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "\\[runtime\\] Seeded 29 low-memory default\\(s\\)\n\\[runtime\\] MEM2 defaults active -> size=128 MB, arena "
      "0x90000800 - 0x97DC0000\n\\[runtime\\] Seeded 19 low-memory default\\(s\\)\n");
}

// The first entry brings the arena top down to 0x81000000, so the second, starting at 0x81100000,
// already lies above it. The expected text has the single reservation line directly before the
// seeding line, so a message for a later entry between them would fail the match. Passing 1
// instead of 0 as the second argument raises the count from 29 to 30.
TEST_F(FreshBringUpProcess, ModReservationLowersTheArenaAndLaterOnesAboveItAreIgnored) {
  EXPECT_EXIT(
      {
        const Memory::Config config = Memory::Config::WiiDefaults();
        Memory::Init(config);
        SystemBridge::SeedLowMemDefaults(config, 1,
                                         {{0x81000000, 0x81200000, "kamek"},
                                          {0x81100000, 0x81180000, "above"},
                                          {0x80000000, 0x80100000, "too low"},
                                          {0x81700000, 0x81900000, "too high"}});
        const bool ok = Memory::Read32(0x80000034) == 0x81000000 && Memory::Read32(0x80003110) == 0x81000000 &&
                        Memory::Read32(0x800017D8) == 1;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "\\[mod\\] Reserved MEM1 range 0x81000000-0x81200000 for kamek; MEM1 arena hi now 0x81000000\n"
      "\\[runtime\\] Seeded 30 low-memory default\\(s\\)\n");
}

// Memory is fresh here too, so the 19 is not the effect of a repeated call: this layout simply
// gets ten words fewer than the 29 of the console layout.
TEST_F(FreshBringUpProcess, LayoutWithoutMem2WritesNoMem2Defaults) {
  EXPECT_EXIT(
      {
        const Memory::Config config = Mem1OnlyConfig();
        Memory::Init(config);
        SystemBridge::SeedLowMemDefaults(config, 0, {});
        std::exit(Memory::Read32(0x80003118) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), AllOf(HasSubstr("Seeded 19 low-memory default(s)\n"), Not(HasSubstr("MEM2"))));
}

// Guest words are big-endian, so these 24 bytes are six table entries, entry n at 0x806542C0 + 4n.
// Reordering them changes what the address ranges in the walk test cover.
const uint8_t kCtorWords[] = {0x80, 0xAB, 0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0xAB, 0xC0, 0x40,
                              0x80, 0xAB, 0xC0, 0x80, 0x80, 0xAB, 0xCF, 0x00, 0x80, 0xAB, 0xC0, 0x00};
// Tests pick one entry by passing the array or the array + 1 with a count of 1.
const GuestDataSection kTestSections[] = {
    {"_ctors", 0x806542C0, kCtorWords, sizeof(kCtorWords)},
    {"_outside", 0x20000000, kCtorWords, 4},
};

uint32_t g_constructorRuns = 0;
// Volatile, so the compiler must load the address at run time and cannot reason about a constant
// bad pointer. The same 0x18 is expected in the log as read=0x18.
volatile uintptr_t g_faultAddress = 0x18;
void CountingConstructor(CpuContext* ctx) {
  ++g_constructorRuns;
  ctx->r[1] -= 0x40;  // the walk resets r1 before each constructor
}
// Changes the MXCSR before faulting, so the test can tell whether the walk puts back the value it
// had beforehand.
void FaultingConstructor(CpuContext*) {
  _mm_setcsr(_mm_getcsr() | 0x8040);  // the jump back must not keep this
  (void)*reinterpret_cast<volatile uint32_t*>(g_faultAddress);
}
// Fails with the C++ exception Memory::AccessViolation, not a hardware fault, and so takes the
// other way out of the walk.
void ThrowingConstructor(CpuContext*) { (void)Memory::Read32(0xCC003000); }

struct Registrations {
  Registrations() {
    for (const auto& [addr, name, fn] : {std::tuple{0x80ABC000u, "ctor_count", &CountingConstructor},
                                         std::tuple{0x80ABC040u, "ctor_fault", &FaultingConstructor},
                                         std::tuple{0x80ABC080u, "ctor_throw", &ThrowingConstructor}}) {
      TranslatedFunctionRegistry::Register({addr, name, 0, 0, 0, nullptr, fn, 0, TranslatedFunctionKind::kBase});
    }
  }
};
// The priority fixes when this runs relative to other static objects, which plain definition order
// does not do across translation units.
__attribute__((init_priority(StaticInitOrder::kRuntimeRegistration))) Registrations g_registrations;

// The end address is inclusive. The first range covers three entries: one runs, -1 is passed over
// and one faults, giving 1. The second covers the unregistered address and the counting
// constructor again, giving 1 more, hence 2 in total. Context, MXCSR, recovery slot and execution
// address must all be back to their idle values afterwards.
TEST_F(FreshBringUpProcess, SectionsAreCopiedOnceAndTheGuardSkipsAFaultingConstructor) {
  // The captured stdout is written to stderr because a death test matches only the child's stderr.
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        RegisterGuestDataSections(kTestSections, 1);
        testing::internal::CaptureStdout();
        InitializeDataSections();
        InitializeDataSections();
        std::fputs(testing::internal::GetCapturedStdout().c_str(), stderr);
        CpuContext* ctx = GetPersistentCpuContext();
        CpuContextScope scope(ctx);
        const uint32_t mxcsr = _mm_getcsr();
        g_suppressSehReporting = true;
        // 0x80ABC000, -1, the faulting one, the throwing one (not reached: the table ends before), an unregistered
        // address, then 0x80ABC000 again.
        const uint32_t executed = SystemBridge::RunStaticConstructors(0x806542C0, 0x806542C8, "DOL ctor") +
                                  SystemBridge::RunStaticConstructors(0x806542D0, 0x806542D4, "DOL ctor");
        g_suppressSehReporting = false;
        const bool ok = executed == 2 && g_constructorRuns == 2 && CurrentCpuContextOrNull() == ctx &&
                        _mm_getcsr() == mxcsr && CurrentSehRecoverySlots().jumpTarget == nullptr &&
                        RecompMod::CurrentTranslatedExecutionAddress() == 0 && IsDataSectionsInitialized();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "\\[runtime\\] Initializing embedded data sections\\.\\.\\.\n"
      "\\[runtime\\]   Loaded _ctors \\(24 bytes\\) @ 0x806542C0\n"
      "\\[runtime\\] SEH Exception caught invoking DOL ctor 0x80abc040 code=0xc0000005 at=0x[0-9a-f]+ read=0x18 - "
      "skipping\\.\n\n?$");
}

TEST_F(FreshBringUpProcess, UnmappedSectionsAreSkippedSilently) {
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        RegisterGuestDataSections(kTestSections + 1, 1);
        testing::internal::CaptureStdout();
        InitializeDataSections();
        const std::string out = testing::internal::GetCapturedStdout();
        std::exit(out == "[runtime] Initializing embedded data sections...\n" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Start and end are equal, which still walks one entry. Exit code 3 means the exception arrived
// with the recovery slot cleared, 4 that the slot was still armed, and 0 that nothing was thrown.
TEST_F(FreshBringUpProcess, LanguageExceptionFromAConstructorEndsTheWalk) {
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        Memory::Write32(0x806542C0, 0x80ABC080);
        g_suppressSehReporting = true;
        try {
          SystemBridge::RunStaticConstructors(0x806542C0, 0x806542C0, "DOL ctor");
        } catch (const Memory::AccessViolation&) {
          std::exit(CurrentSehRecoverySlots().jumpTarget == nullptr ? 3 : 4);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "");
}
}  // namespace
