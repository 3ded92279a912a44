// Host faults: guarded calls resume with the fault recorded, unguarded faults end in the fatal report, and
// faults while reporting is suppressed without a guard pass on to the default action.
#include "diagnostics/host_fault_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "cpu/cpu_context.h"
#include "fatal/run_log_directory.h"
#include "fatal/runtime_crash.h"
#include "support/death_test_style.h"

namespace {
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Raises real processor faults and checks where control goes afterwards. Under CallGuarded, with
// reporting suppressed, the call returns false and the recovery slots describe the fault. Without
// a guard, the process prints a report and exits with code 1, or dies from the signal if reporting
// is suppressed. The small fault functions serve both groups and take their inputs from these
// volatile globals; the fatal tests change them only inside a child process, so the guarded cases
// still find the address 0x10.
volatile uintptr_t g_faultAddress = 0x10;
// Volatile, so the zero is loaded at run time and the compiler cannot reason about the division
// beforehand.
volatile int32_t g_divisor = 0;
volatile int32_t g_quotient = 0;

// The volatile access keeps the load although its value is discarded. The unused parameter gives
// the function the signature CallGuarded takes.
void ReadHost(void*) { (void)*reinterpret_cast<volatile uint32_t*>(g_faultAddress); }
void WriteHost(void*) { *reinterpret_cast<volatile uint32_t*>(g_faultAddress) = 1; }
// The division is the processor's own (idiv), so the undefined-behaviour sanitizer does not stop it first.
void DivideByZero(void*) {
  int32_t quotient = 7;
  int32_t high = 0;
  const int32_t divisor = g_divisor;
  // idivl divides the 64-bit value in edx:eax, here 0:7, so high has to be zero for the dividend
  // to be 7. A zero divisor traps before any quotient is produced.
  asm volatile("idivl %2" : "+a"(quotient), "+d"(high) : "r"(divisor));
  g_quotient = quotient;
}
void Breakpoint(void*) { asm volatile("int3"); }

// One way to fault and what the slots must then hold. An access type of 0 stands for a read and 1
// for a write; faults that touch no memory expect 0 for both type and address.
struct GuardCase {
  const char* name;
  void (*fault)(void*);
  uint32_t code;
  uint32_t accessType;
  uint64_t accessedAddress;
};

class GuardedCallTest : public ::testing::Test {
 protected:
  void SetUp() override { g_suppressSehReporting = true; }
  // The flag is global, so leaving it set would also silence fault reports in later tests of the
  // same process.
  void TearDown() override { g_suppressSehReporting = false; }
};

TEST_F(GuardedCallTest, FaultReturnsToTheGuardWithTheFaultRecorded) {
  const GuardCase cases[] = {
      {"read", &ReadHost, platform::kExceptionAccessViolation, 0, 0x10},
      {"write", &WriteHost, platform::kExceptionAccessViolation, 1, 0x10},
      {"divide", &DivideByZero, platform::kExceptionIntegerDivideByZero, 0, 0},
      {"breakpoint", &Breakpoint, platform::kExceptionBreakpoint, 0, 0},
  };
  for (const GuardCase& c : cases) {
    SehRecoverySlots& slots = CurrentSehRecoverySlots();
    // Clears what the previous case recorded. Otherwise the 0x10 from the write case could still
    // be there when the divide case expects an address of 0.
    slots = {};
    EXPECT_FALSE(platform::CallGuarded(c.fault, nullptr, &slots.jumpTarget)) << c.name;
    // The guard must be disarmed after a fault too, not only after a normal return.
    EXPECT_EQ(slots.jumpTarget, nullptr) << c.name;
    EXPECT_EQ(slots.lastExceptionCode, c.code) << c.name;
    EXPECT_EQ(slots.lastAccessType, c.accessType) << c.name;
    EXPECT_EQ(slots.lastAccessedAddress, c.accessedAddress) << c.name;
    // The address of the faulting instruction differs between builds, so only its presence is
    // checked.
    EXPECT_NE(slots.lastExceptionAddress, 0u) << c.name;
  }
}

TEST_F(GuardedCallTest, CallWithoutFaultReturnsTrueAndDisarms) {
  SehRecoverySlots& slots = CurrentSehRecoverySlots();
  int calls = 0;
  // The lambda has no captures and so converts to a plain function pointer; the counter reaches it
  // through the context argument.
  EXPECT_TRUE(platform::CallGuarded([](void* count) { ++*static_cast<int*>(count); }, &calls, &slots.jumpTarget));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(slots.jumpTarget, nullptr);
}

TEST_F(GuardedCallTest, LanguageExceptionsPassThroughTheGuard) {
  SehRecoverySlots& slots = CurrentSehRecoverySlots();
  EXPECT_THROW(platform::CallGuarded([](void*) { throw std::runtime_error("inside"); }, nullptr, &slots.jumpTarget),
               std::runtime_error);
  // The exception leaves CallGuarded without a normal return, yet the target must be cleared: a
  // later fault would otherwise resume in a call that has already ended.
  EXPECT_EQ(slots.jumpTarget, nullptr);
}

class FatalHostFaultTest : public ::testing::Test {
 protected:
  // As a member it is in force for the whole test body. Each fatal statement then runs in a
  // freshly started process.
  test_support::ScopedDeathTestStyle deathTestStyle_{"threadsafe"};
};

// 0xCC008010 lies in the 0xCC00_8xxx range, so the report must add the hint to the access line.
// The matchers check separate pieces because the fault address and stack trace between them vary.
TEST_F(FatalHostFaultTest, UnguardedWriteIsReportedWithTheGatherPipeHint) {
  EXPECT_EXIT(
      {
        g_faultAddress = 0xCC008010;
        WriteHost(nullptr);
      },
      ::testing::ExitedWithCode(1),
      AllOf(HasSubstr("[runtime] Structured exception 0xC0000005\n[runtime] Fault address: 0x"),
            HasSubstr("[runtime] Access type: write at 0xCC008010\n"
                      "[runtime] HINT: guest attempted a direct GX gather pipe write (0xCC00_8xxx).\n"),
            HasSubstr("[runtime] CPU context unavailable; registers could not be dumped.\n"),
            HasSubstr("[runtime] host stack trace (most recent call first):\n"),
            HasSubstr("crash artifacts written to "),
            HasSubstr("The game stopped because a native crash occurred.\n\nA native Windows exception (0xC0000005) "
                      "occurred.\n\nThe game attempted a write at host address 0xCC008010."),
            HasSubstr("===== FLUSHING OUTPUT BEFORE EXIT =====")));
}

// 0xCC009000 is the first address after 0xCC008FFF. The registered exit handler aborts, so if it
// ran, the child would end by a signal and not with code 1. The entry label must show up in the
// report's first line.
TEST_F(FatalHostFaultTest, NextPageGetsNoHintAndTheLogIsWritten) {
  EXPECT_EXIT(
      {
        g_faultAddress = 0xCC009000;
        RuntimeCrash::SetEntryLabel("func_80006310");
        std::atexit([] {
          // Exit handlers never run after a host fault.
          std::abort();
        });
        ReadHost(nullptr);
      },
      ::testing::ExitedWithCode(1),
      AllOf(HasSubstr("Structured exception 0xC0000005 while executing func_80006310\n"),
            HasSubstr("Access type: read at 0xCC009000\n"), Not(HasSubstr("HINT"))));
}

// The same breakpoint that a guard recovers from ends the process here.
TEST_F(FatalHostFaultTest, BreakpointIsFatal) {
  EXPECT_EXIT(Breakpoint(nullptr), ::testing::ExitedWithCode(1), HasSubstr("Structured exception 0x80000003\n"));
}

// The flag is set inside the statement, so only the child sees it. With no guard to return to, the
// fault is passed on and SIGSEGV kills the process without a report.
TEST_F(FatalHostFaultTest, SuppressedFaultWithoutGuardTakesTheDefaultAction) {
  EXPECT_EXIT(
      {
        g_suppressSehReporting = true;
        ReadHost(nullptr);
      },
      ::testing::KilledBySignal(SIGSEGV), Not(HasSubstr("Structured exception")));
}

TEST_F(FatalHostFaultTest, DivisionTrapWritesTheSehCrashLog) {
  const char* userData = std::getenv("TORVIK_USERDATA_DIR");
  ASSERT_NE(userData, nullptr) << "the test process keeps its user data in a temporary folder";
  const std::filesystem::path logs = std::filesystem::path(userData) / "Logs";
  // Counts the run folders directly under Logs that hold a crash_seh.txt. If Logs does not exist
  // yet, the error code makes the iterator empty and the count 0.
  auto sehLogs = [&] {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(logs, error)) {
      count += std::filesystem::exists(entry.path() / "crash_seh.txt") ? 1 : 0;
    }
    return count;
  };
  // Other fatal tests may already have left logs here, so the check compares against this count
  // instead of expecting exactly one.
  const int before = sehLogs();
  // The child inherits the environment variable, so its log lands in the folder counted by the
  // parent.
  EXPECT_EXIT(DivideByZero(nullptr), ::testing::ExitedWithCode(1), HasSubstr("Structured exception 0xC0000094\n"));
  EXPECT_EQ(sehLogs(), before + 1);
}
}  // namespace
