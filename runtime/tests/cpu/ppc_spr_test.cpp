// SPR moves: context fields, computed registers, the shadow and its once-only reports.
#include "cpu/ppc_spr.h"

#include <gtest/gtest.h>

#include <string>

#include "cpu/time_base.h"
#include "support/guest_cpu_fixture.h"

namespace {
// Shadow and context are members and googletest builds a new fixture for each test, so values and
// once-only warnings start fresh every time.
class SprMoves : public testing::Test {
 protected:
  SprShadow shadow_;
  CpuContext ctx_ = ZeroedGuestContext();

  // Captures standard error around a single read, so an empty string means that this very call
  // reported nothing. The value comes back through the pointer.
  std::string ReadReport(uint32_t spr, uint64_t* value) {
    testing::internal::CaptureStderr();
    *value = ReadSpr(shadow_, &ctx_, spr);
    return testing::internal::GetCapturedStderr();
  }
  std::string WriteReport(uint32_t spr, uint32_t value) {
    testing::internal::CaptureStderr();
    WriteSpr(shadow_, &ctx_, spr, value);
    return testing::internal::GetCapturedStderr();
  }
};

// Each register gets a value made from its own number, 0x1000 + spr, so two swapped fields would
// be noticed. Both ends of the GQR range, 912 and 919, are in the table.
TEST_F(SprMoves, ContextSprsAreTheContextFields) {
  struct Field {
    uint32_t spr;
    uint32_t* field;
  };
  const Field fields[] = {{1, &ctx_.xer},    {8, &ctx_.lr},       {9, &ctx_.ctr},      {26, &ctx_.srr0},
                          {27, &ctx_.srr1},  {912, &ctx_.gqr[0]}, {919, &ctx_.gqr[7]}, {920, &ctx_.hid2},
                          {1008, &ctx_.hid0}, {1009, &ctx_.hid1}};
  for (const Field& f : fields) {
    EXPECT_EQ(WriteReport(f.spr, 0x1000 + f.spr), "");
    EXPECT_EQ(*f.field, 0x1000 + f.spr) << f.spr;
    uint64_t value = 0;
    EXPECT_EQ(ReadReport(f.spr, &value), "");
    EXPECT_EQ(value, 0x1000u + f.spr);
  }
  EXPECT_EQ(shadow_.values[8], 0u) << "context SPRs never reach the shadow";
}

// Reading is quiet and constant. A write warns the first time only and is without effect on later
// reads.
TEST_F(SprMoves, PvrIsConstantAndItsWriteWarnsOnce) {
  uint64_t value = 0;
  EXPECT_EQ(ReadReport(287, &value), "");
  EXPECT_EQ(value, kPvrValue);
  EXPECT_EQ(WriteReport(287, 1), "[runtime] PPC_WriteSpr unhandled SPR 287 (defaulting to 0)\n");
  EXPECT_EQ(WriteReport(287, 2), "");
  ReadReport(287, &value);
  EXPECT_EQ(value, kPvrValue);
}

// Reads and writes keep separate warning flags: the first write still reports after the read has
// already done so. The written 7 is then returned by the next read, without a line.
TEST_F(SprMoves, UnhandledSprWarnsOncePerDirectionAndKeepsItsValue) {
  uint64_t value = 1;
  EXPECT_EQ(ReadReport(1010, &value), "[runtime] PPC_ReadSpr unhandled SPR 1010 (defaulting to 0)\n");
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(ReadReport(1010, &value), "");
  EXPECT_EQ(WriteReport(1010, 7), "[runtime] PPC_WriteSpr unhandled SPR 1010 (defaulting to 0)\n");
  EXPECT_EQ(ReadReport(1010, &value), "");
  EXPECT_EQ(value, 7u);
}

// Such a number has no slot in the shadow, so neither a value nor a warning flag is kept for it.
// The 9 written is dropped.
TEST_F(SprMoves, NumbersBeyondTheShadowWarnEveryTimeAndReadZero) {
  uint64_t value = 1;
  const std::string line = "[runtime] PPC_ReadSpr unhandled SPR 4000 (defaulting to 0)\n";
  EXPECT_EQ(ReadReport(4000, &value), line);
  EXPECT_EQ(ReadReport(4000, &value), line);
  EXPECT_EQ(value, 0u);
  WriteReport(4000, 9);
  ReadReport(4000, &value);
  EXPECT_EQ(value, 0u);
}

TEST_F(SprMoves, QuietShadowSprsKeepValuesWithoutReports) {
  // Multiplying by three gives every register a different value, so a shared slot would show up.
  for (uint32_t spr : {22u, 952u, 953u, 954u, 956u, 957u, 958u, 1011u, 1017u}) {
    EXPECT_EQ(WriteReport(spr, spr * 3), "");
    uint64_t value = 0;
    EXPECT_EQ(ReadReport(spr, &value), "");
    EXPECT_EQ(value, spr * 3u);
  }
}

// The time base reads its source whatever was written to TBL and TBU: a read after the writes lies between two reads
// of the source around it, however long the process has run.
TEST_F(SprMoves, TimeBaseWritesDoNotChangeTheTimeBase) {
  // These outer reads bracket the two SPR reads. The upper half is fetched by a call of its own
  // and is therefore checked against the bounds separately.
  const uint64_t before = TimeBase::Read();
  WriteReport(284, 0xFFFFFFFF);
  WriteReport(285, 0xFFFFFFFF);
  uint64_t timeBase = 0, upper = 0;
  ReadReport(268, &timeBase);
  ReadReport(269, &upper);
  const uint64_t after = TimeBase::Read();
  EXPECT_GE(timeBase, before);
  EXPECT_LE(timeBase, after);
  EXPECT_GE(upper, before >> 32);
  EXPECT_LE(upper, after >> 32);
}

// With a null context, LR has nowhere to live: the write is dropped instead of going to the
// shadow, and the read gives 0. The PPC_ routines, called with no context current, must do the
// same; the last write only has to return.
TEST(SprMovesWithoutContext, ContextSprsReadZeroAndDropWrites) {
  SprShadow shadow;
  WriteSpr(shadow, nullptr, 8, 0x80001234);
  EXPECT_EQ(ReadSpr(shadow, nullptr, 8), 0u);
  EXPECT_EQ(PPC_ReadSpr(8), 0u);
  PPC_WriteSpr(8, 5);
}

TEST(SprRoutines, UseTheCurrentContext) {
  CpuContext ctx = ZeroedGuestContext();
  // Makes ctx the current context until the end of the test, which is how the PPC_ routines below
  // find it without an argument.
  CpuContextScope scope(&ctx);
  PPC_WriteSpr(9, 0x55);
  EXPECT_EQ(ctx.ctr, 0x55u);
  ctx.lr = 0x80006344;
  EXPECT_EQ(PPC_ReadSpr(8), 0x80006344u);
}

// No context is set up, so the time base must be readable without one. Equal readings are allowed,
// as two calls may fall into the same tick.
TEST(TimeBase, ReadsMoveForwardAndTheUpperHalfMatches) {
  const uint64_t first = PPC_Mftb();
  const uint64_t second = PPC_ReadSpr(268);
  EXPECT_LE(first, second);
  EXPECT_EQ(PPC_Mftbu(), static_cast<uint32_t>(PPC_Mftb() >> 32));
}
}  // namespace
