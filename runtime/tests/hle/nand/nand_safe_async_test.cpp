/*
 * Checks safe saves, asynchronous calls and the callback queue behind them. A safe open for
 * writing works on a scratch copy that the safe close puts in place of the save. An asynchronous
 * call does its work at once and queues its result, which NandProcessPendingCallbacks later passes
 * to the guest callback in r3, with the user value in r4. The native callbacks here note each run
 * in one shared list, and since that list and the queue last for the whole process, the fixture
 * empties both before each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "cpu/translated_function_registry.h"
#include "hle/nand/nand_api.h"
#include "hle/nand/nand_guest_fixture.h"
#include "hle/nand/nand_registration.h"
#include "hle/nand/nand_test_support.h"
#include "hle/nand/pending_nand_callbacks.h"
#include "memory/memory.h"

namespace {
namespace fs = std::filesystem;
using namespace nand_test;
using testing::HasSubstr;

constexpr uint32_t kCallback = 0x81700000;
// Left out of the registry on purpose, so that the lookup for it fails.
constexpr uint32_t kUnregisteredCallback = 0x81700100;
constexpr uint32_t kRequeueCallback = 0x81700200;

struct CallbackRun {
  int32_t r3;
  uint32_t r4;
  CpuContext* ctx;
};
// A static inside a function exists from its first use on, whatever the order in which other
// statics are set up.
std::vector<CallbackRun>& Runs() {
  static std::vector<CallbackRun> runs;
  return runs;
}

void RecordCallback(CpuContext* ctx) {
  Runs().push_back({static_cast<int32_t>(ctx->r[3]), ctx->r[4], ctx});
  ctx->r[5] = 0xDEAD;  // must not reach the pump's own context
}
// Queues another callback while the drain is still running, then tries to start a second drain
// from inside the first.
void RequeueCallback(CpuContext* ctx) {
  Runs().push_back({static_cast<int32_t>(ctx->r[3]), ctx->r[4], ctx});
  NandQueueIosCallback(kCallback, 99, 0);
  EXPECT_FALSE(NandProcessPendingCallbacks(ctx, 8)) << "a drain inside a drain does nothing";
}

// Registers during static initialisation, before any test runs, so the two callbacks are there for
// the whole process.
const bool g_registered = [] {
  TranslatedFunctionRegistry::Register({kCallback, "RecordCallback", 0, 0, 0, nullptr, &RecordCallback, 1,
                                        TranslatedFunctionKind::kNative});
  TranslatedFunctionRegistry::Register({kRequeueCallback, "RequeueCallback", 0, 0, 0, nullptr, &RequeueCallback, 1,
                                        TranslatedFunctionKind::kNative});
  return true;
}();

class NandSafeAsync : public NandGuestTest {
 protected:
  void SetUp() override {
    NandGuestTest::SetUp();
    Runs().clear();
    while (PendingNandCallbacks().TakeFront()) {
    }
    ctx_ = *GetPersistentCpuContext();
    // r1 is the stack pointer in the PowerPC calling convention, so it is pointed into mapped
    // guest memory for the callbacks.
    ctx_.r[1] = 0x80200000;
  }
  CpuContext ctx_{};
};

TEST_F(NandSafeAsync, SafeOpenForWritingNeverCreates) {
  testing::internal::CaptureStderr();
  // The failure is delivered twice: as the return value and, as checked below, through the queued
  // callback.
  EXPECT_EQ(NANDPrivateSafeOpenAsync_HLE(PathArg("missing.bin"), kFileInfo, 2, 0, 0, kCallback, 0x1234), -12);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("safe open never creates it"));
  EXPECT_FALSE(fs::exists(Host("missing.bin")));
  ASSERT_TRUE(NandProcessPendingCallbacks(&ctx_, 8));
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(Runs()[0].r3, -12);
  EXPECT_EQ(Runs()[0].r4, 0x1234u);
}

TEST_F(NandSafeAsync, SafeSaveCommitsOnSafeClose) {
  WriteFile(Host("qzsav.dat"), "old save data");
  // The scratch name is the save's name plus ".nandsafe.tmp". A leftover must be discarded, or its
  // text could end up in the new save.
  WriteFile(fs::path(Host("qzsav.dat").string() + ".nandsafe.tmp"), "left by a crash");
  testing::internal::CaptureStderr();
  ASSERT_EQ(NANDSafeOpen_HLE(PathArg("qzsav.dat"), kFileInfo, 3), 0);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("discarding stale scratch file"));
  EXPECT_EQ(Memory::Read8(kFileInfo + 136), 3);
  // The byte at 138 follows the handle's state: 3 while a safe handle is open, 4 after a safe
  // close and 2 after a plain close.
  EXPECT_EQ(Memory::Read8(kFileInfo + 138), 3);
  PutBytes(kBuffer, "NEW");
  EXPECT_EQ(NANDWrite_HLE(kFileInfo, kBuffer, 3), 3);
  EXPECT_EQ(ReadFile(Host("qzsav.dat")), "old save data");
  testing::internal::CaptureStderr();
  // The refusal must leave the handle open, since the safe close below still has to commit through
  // it.
  EXPECT_EQ(NANDClose_HLE(kFileInfo), -8) << "the plain close refuses a safe handle";
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(NANDSafeClose_HLE(kFileInfo), 0);
  EXPECT_EQ(Memory::Read8(kFileInfo + 138), 4);
  // The scratch starts as a copy of the old save: three bytes written over "old" keep the
  // remaining " save data".
  EXPECT_EQ(ReadFile(Host("qzsav.dat")), "NEW save data");
  EXPECT_EQ(NANDSafeClose_HLE(kFileInfo), 0) << "closed already: nothing happens";
}

TEST_F(NandSafeAsync, SafeReadAndPlainHandles) {
  WriteFile(Host("r.bin"), "read only");
  ASSERT_EQ(NANDSafeOpen_HLE(PathArg("r.bin"), kFileInfo, 1), 0);
  EXPECT_EQ(NANDSafeClose_HLE(kFileInfo), 0);
  EXPECT_EQ(Memory::Read8(kFileInfo + 138), 4);
  EXPECT_FALSE(fs::exists(fs::path(Host("r.bin").string() + ".nandsafe.tmp")));
  ASSERT_EQ(NANDOpen_HLE(PathArg("r.bin"), kFileInfo, 1), 0);
  testing::internal::CaptureStderr();
  // A handle from the plain open has no scratch to commit, so the safe close logs that and closes
  // it the plain way, which leaves state 2 and not 4.
  EXPECT_EQ(NANDSafeClose_HLE(kFileInfo), 0);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("-> plain close"));
  EXPECT_EQ(Memory::Read8(kFileInfo + 138), 2);
  // Access mode 4 is rejected with -8 although the file exists.
  EXPECT_EQ(NANDSafeOpen_HLE(PathArg("r.bin"), kFileInfo, 4), -8);
  EXPECT_EQ(NANDSafeClose_HLE(kUnmapped), -8);
}

TEST_F(NandSafeAsync, ReadAsyncAnswersAtOnceAndQueuesTheCount) {
  WriteFile(Host("d.bin"), "0123456789abcdef");
  ASSERT_EQ(NANDOpen_HLE(PathArg("d.bin"), kFileInfo, 1), 0);
  EXPECT_EQ(NANDReadAsync_HLE(kFileInfo, kBuffer, 10, kCallback, 0x8000AAAA), 0);
  EXPECT_EQ(NANDReadAsync_HLE(kFileInfo, kBuffer, 4, 0, 0), 0) << "a zero callback queues nothing";
  // The second read goes on at offset 10 and overwrites the start of the buffer with "abcd", which
  // shows that the data arrives before any callback runs.
  EXPECT_EQ(GetBytes(kBuffer, 4), "abcd");
  EXPECT_EQ(NANDClose_HLE(kFileInfo), 0);
  testing::internal::CaptureStderr();
  // On a closed handle the call returns -8 and queues the same -8, unlike a good read, which
  // returns 0 and queues the count.
  EXPECT_EQ(NANDReadAsync_HLE(kFileInfo, kBuffer, 10, kCallback, 0x8000BBBB), -8);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(PendingNandCallbacks().Size(), 2u);
  const CpuContext before = ctx_;
  ASSERT_TRUE(NandProcessPendingCallbacks(&ctx_, 8));
  ASSERT_EQ(Runs().size(), 2u);
  EXPECT_EQ(Runs()[0].r3, 10);
  EXPECT_EQ(Runs()[0].r4, 0x8000AAAAu);
  EXPECT_EQ(Runs()[1].r3, -8);
  EXPECT_NE(Runs()[0].ctx, &ctx_) << "callbacks run on a copy";
  // RecordCallback puts 0xDEAD into r5. The caller's registers stay as they were because the
  // callback got a copy.
  EXPECT_EQ(ctx_.r[5], before.r[5]);
  EXPECT_FALSE(NandProcessPendingCallbacks(&ctx_, 8)) << "nothing left";
}

TEST_F(NandSafeAsync, DrainRunsAtLeast64PerPass) {
  for (int i = 0; i < 100; ++i) NandQueueIosCallback(kCallback, i, 0);
  // A limit of 0 runs nothing, while any small limit such as 8 is raised to 64. Of 100 queued
  // callbacks, 64 run in the first pass and 36 in the next.
  EXPECT_FALSE(NandProcessPendingCallbacks(&ctx_, 0));
  EXPECT_TRUE(NandProcessPendingCallbacks(&ctx_, 8));
  EXPECT_EQ(Runs().size(), 64u);
  EXPECT_TRUE(NandProcessPendingCallbacks(nullptr, 8));
  ASSERT_EQ(Runs().size(), 100u);
  EXPECT_EQ(Runs()[99].r3, 99) << "in queue order";
  EXPECT_EQ(Runs()[99].ctx, GetPersistentCpuContext()) << "without a context: the persistent one";
}

TEST_F(NandSafeAsync, UnregisteredCallbackIsReportedAndSkipped) {
  NandQueueIosCallback(kUnregisteredCallback, 1, 0);
  NandQueueIosCallback(kCallback, 2, 0);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(NandProcessPendingCallbacks(&ctx_, 8));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[nand] InvokeNandCallback: callback 0x81700100 not found in registry"));
  ASSERT_EQ(Runs().size(), 1u);
  // One unknown address must not stop the drain: the callback queued after it still runs.
  EXPECT_EQ(Runs()[0].r3, 2);
}

TEST_F(NandSafeAsync, CallbacksQueuedByACallbackRunInTheSameDrain) {
  NandQueueIosCallback(kRequeueCallback, 1, 0);
  EXPECT_TRUE(NandProcessPendingCallbacks(&ctx_, 8));
  ASSERT_EQ(Runs().size(), 2u);
  // The nested drain did nothing, so this entry was run by the outer one, after the callback that
  // queued it had returned.
  EXPECT_EQ(Runs()[1].r3, 99);
}

TEST_F(NandSafeAsync, RegisteredAtTheirGuestAddresses) {
  EXPECT_EQ(NandRegistrations().size(), 29u);
  const TranslatedFunctionInfo* open = TranslatedFunctionRegistry::FindByAddressPtrSlow(0x80041460);
  ASSERT_NE(open, nullptr);
  EXPECT_STREQ(open->name, "NANDOpen_HLE");
  EXPECT_EQ(open->kind, TranslatedFunctionKind::kNative);
  // Through the registry with guest registers: NANDGetCurrentDir(buffer).
  ctx_.r[3] = kBuffer;
  InvokeIndirectCpu(0x80042B10, &ctx_);
  EXPECT_EQ(ctx_.r[3], 0u);
  // The current folder is the game's data folder, whose path begins with "/title/".
  EXPECT_EQ(GetBytes(kBuffer, 5), "/titl");
  // Seven arguments for the private safe open, the callback in r8.
  ctx_.r[3] = PathArg("none.bin");
  ctx_.r[4] = kFileInfo;
  ctx_.r[5] = 2;
  // Path, file info and access mode travel in r3 to r5. r6 and r7 carry the two arguments this
  // test leaves alone, which puts the callback in r8 and the user value in r9.
  ctx_.r[8] = kCallback;
  ctx_.r[9] = 0x77;
  InvokeIndirectCpu(0x80041800, &ctx_);
  EXPECT_EQ(static_cast<int32_t>(ctx_.r[3]), -12);
  // A queued entry proves that r8 reached the function as the callback, since a zero callback
  // queues nothing.
  ASSERT_TRUE(PendingNandCallbacks().TakeFront().has_value());
}
}  // namespace
