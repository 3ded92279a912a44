// Argument rules of the guest-ABI adaptors.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cpu/abi_adaptors.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
// Calls host functions of different signatures through AbiRawCpuThunk and checks where each
// argument came from and where the result went. The fixture fills the context's registers with
// values that tell their slots apart. The target functions copy what they receive into globals,
// which the tests then compare; SetUp empties the two vectors, so an empty one means the target
// did not run.
std::vector<uint32_t> g_ints;
std::vector<float> g_floats;
CpuContext* g_seenContext = nullptr;

void TenInts(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g, uint32_t h,
             uint32_t i, uint32_t j) {
  g_ints = {a, b, c, d, e, f, g, h, i, j};
}
void Interleaved(uint32_t a, uint32_t b, uint32_t c, float x, float y, float z, uint32_t d, uint32_t e, uint32_t f) {
  g_ints = {a, b, c, d, e, f};
  g_floats = {x, y, z};
}
void FogLike(uint32_t a, float x, float y, float z, float w, uint32_t b) {
  g_ints = {a, b};
  g_floats = {x, y, z, w};
}
void FourteenFloats(float, float, float, float, float, float, float, float, float, float, float, float, float, float) {
  // The value only shows that the body ran; the overflow test expects g_ints to stay empty.
  g_ints = {14};
}
int32_t MinusOne(int32_t value) { return value - 1; }
uint32_t NoParameters() { return 0x1234; }
void Nothing(uint32_t) {}
void TakesContext(CpuContext* ctx) {
  g_seenContext = ctx;
  ctx->r[4] = 99;
}

class AbiAdaptors : public ::testing::Test {
 protected:
  void SetUp() override {
    Memory::Init(Memory::Config::WiiDefaults());
    // r3 to r10 hold 0x100 to 0x107, and f1 to f14 hold 1.5 to 14.5, so an argument taken from the
    // wrong register shows in its value.
    for (uint32_t i = 0; i < 8; ++i) ctx_.r[3 + i] = 0x100 + i;
    ctx_.r[1] = 0x80400000;
    for (int i = 1; i <= 14; ++i) ctx_.f[i].f64 = i + 0.5;
    g_ints.clear();
    g_floats.clear();
  }
  CpuContext ctx_{};
};

TEST_F(AbiAdaptors, IntegersPastTheEighthComeFromTheGuestStack) {
  // The ninth integer is read at r1 + 8 and the tenth four bytes further on.
  Memory::Write32(0x80400008, 0xAABBCCDD);
  Memory::Write32(0x8040000C, 0x11223344);
  AbiRawCpuThunk<&TenInts>::Invoke(&ctx_);
  EXPECT_EQ(g_ints, (std::vector<uint32_t>{0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0xAABBCCDD,
                                           0x11223344}));
}

TEST_F(AbiAdaptors, IntegersAndFloatsAreCountedSeparately) {
  AbiRawCpuThunk<&Interleaved>::Invoke(&ctx_);
  // d follows three floats but still comes from r6 (0x103), because floats use up no integer
  // register.
  EXPECT_EQ(g_ints, (std::vector<uint32_t>{0x100, 0x101, 0x102, 0x103, 0x104, 0x105}));
  EXPECT_EQ(g_floats, (std::vector<float>{1.5f, 2.5f, 3.5f}));
  AbiRawCpuThunk<&FogLike>::Invoke(&ctx_);
  EXPECT_EQ(g_ints, (std::vector<uint32_t>{0x100, 0x101}));
  EXPECT_EQ(g_floats, (std::vector<float>{1.5f, 2.5f, 3.5f, 4.5f}));
}

TEST_F(AbiAdaptors, FloatOutsideTheSingleRangeBecomesInfinity) {
  // f2 feeds the second float parameter, and 1e300 is far above the largest float, about 3.4e38.
  ctx_.f[2].f64 = 1e300;
  AbiRawCpuThunk<&FogLike>::Invoke(&ctx_);
  EXPECT_TRUE(std::isinf(g_floats[1]));
}

TEST_F(AbiAdaptors, FourteenthFloatOverflows) {
  try {
    // Thirteen floats fit in f1 to f13. The fourteenth is refused even though SetUp gave f14 a
    // value.
    AbiRawCpuThunk<&FourteenFloats>::Invoke(&ctx_);
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "FPR argument overflow");
  }
  EXPECT_TRUE(g_ints.empty()) << "the replacement must not run";
}

TEST_F(AbiAdaptors, UnreadableStackParameterIsReportedAndRethrown) {
  // 0x2FFFFFF8 + 8 is 0x30000000, where the read fails. argIndex counts from zero, so 8 is the
  // ninth parameter.
  ctx_.r[1] = 0x2FFFFFF8;
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(AbiRawCpuThunk<&TenInts>::Invoke(&ctx_), Memory::AccessViolation);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[runtime] Stack parameter read failed at 0x30000000 (SP=0x2ffffff8, argIndex=8)\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(g_ints.empty());
}

TEST_F(AbiAdaptors, ResultsGoToR3) {
  ctx_.r[3] = 0;
  AbiRawCpuThunk<&MinusOne>::Invoke(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0xFFFFFFFFu);
  AbiRawCpuThunk<&NoParameters>::Invoke(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0x1234u);
  // A target without a result must leave r3 alone, so the 77 has to survive.
  ctx_.r[3] = 77;
  AbiRawCpuThunk<&Nothing>::Invoke(&ctx_);
  EXPECT_EQ(ctx_.r[3], 77u);
}

TEST_F(AbiAdaptors, ContextFormReceivesTheContextUnchanged) {
  const CpuContext before = ctx_;
  AbiRawCpuThunk<&TakesContext>::Invoke(&ctx_);
  EXPECT_EQ(g_seenContext, &ctx_);
  EXPECT_EQ(ctx_.r[3], before.r[3]);
  EXPECT_EQ(ctx_.r[4], 99u);
}
}  // namespace
