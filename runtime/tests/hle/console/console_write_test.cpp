// The console-write replacement: accepted text is dropped, bad addresses give the error result.
#include "hle/console/console_write.h"

#include <gtest/gtest.h>

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "cpu/translated_function_registry.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
constexpr uint32_t kCountAddr = 0x80002000;
constexpr uint32_t kTextAddr = 0x80002100;
// Lies outside the memory that the default Wii layout maps, so it serves as a bad address for
// either the text or the count.
constexpr uint32_t kUnmapped = 0x20000000;

class ConsoleWrite : public testing::Test {
 protected:
  // The function reads its count through guest memory, so the memory map must exist before a test
  // body runs.
  void SetUp() override { Memory::Init(Memory::Config::WiiDefaults()); }
};

TEST_F(ConsoleWrite, MappedTextIsAcceptedWithItsCount) {
  Memory::Write32(kCountAddr, 12);
  EXPECT_EQ(ConsoleWrite_HLE_80012DB8(1, kTextAddr, kCountAddr, 0), 0u);
  EXPECT_EQ(Memory::Read32(kCountAddr), 12u);
}

TEST_F(ConsoleWrite, ZeroCountNeverLooksAtTheText) {
  Memory::Write32(kCountAddr, 0);
  // The same text address with a nonzero count is an error, so a result of 0 here shows that the
  // count is tested first.
  EXPECT_EQ(ConsoleWrite_HLE_80012DB8(1, kUnmapped, kCountAddr, 0), 0u);
}

TEST_F(ConsoleWrite, NullCountAddressIsAnError) { EXPECT_EQ(ConsoleWrite_HLE_80012DB8(1, kTextAddr, 0, 0), 1u); }

TEST_F(ConsoleWrite, UnmappedTextIsAnErrorAndClearsTheCount) {
  Memory::Write32(kCountAddr, 8);
  EXPECT_EQ(ConsoleWrite_HLE_80012DB8(1, kUnmapped, kCountAddr, 0), 1u);
  // The count address itself is good, so the failure shows in two places: the result is 1 and the
  // stored 8 becomes 0.
  EXPECT_EQ(Memory::Read32(kCountAddr), 0u);
}

TEST_F(ConsoleWrite, UnmappedCountAddressIsAnError) {
  EXPECT_EQ(ConsoleWrite_HLE_80012DB8(1, kTextAddr, kUnmapped, 0), 1u);
}

TEST_F(ConsoleWrite, RegisteredAsNativeAndReachedThroughTheRegistry) {
  const TranslatedFunctionInfo* info = TranslatedFunctionRegistry::FindByAddressPtrSlow(RuntimeHle::kConsoleWriteAddress);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->name, "ConsoleWrite_HLE_80012DB8");
  EXPECT_EQ(info->kind, TranslatedFunctionKind::kNative);
  EXPECT_EQ(info->rawDispatch, 1);

  Memory::Write32(kCountAddr, 4);
  CpuContext ctx{};
  // By the PowerPC calling convention r1 is the stack pointer and r3 onwards carry the arguments.
  ctx.r[1] = 0x80100000;
  ctx.r[3] = 1;
  ctx.r[4] = kTextAddr;
  ctx.r[5] = kCountAddr;
  ctx.r[6] = 0;
  CpuContextScope scope(&ctx);
  InvokeIndirectCpu(RuntimeHle::kConsoleWriteAddress, &ctx);
  // The result comes back in r3, which held 1 on entry, so 0 shows that it was written.
  EXPECT_EQ(ctx.r[3], 0u);
}
}  // namespace
