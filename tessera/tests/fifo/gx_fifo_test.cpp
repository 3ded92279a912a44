/*
 * Checks the bytes that the put functions append to the FIFO, and how its buffer grows, stops
 * growing and is cleared. Between begin_display_list and end_display_list the same functions write
 * to the caller's list instead, and the end pads it. The buffer is shared state, so the fixture
 * calls init before and after each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gx_bytes.h"
#include "log_capture.h"
#include "tessera/fifo/fifo.h"

namespace tessera::gx::fifo {
namespace {
using testing::Bytes;
using testing::FifoBytes;

class FifoTest : public ::testing::Test {
 protected:
  void SetUp() override { init(); }
  void TearDown() override { init(); }
};

TEST_F(FifoTest, ValuesAreAppendedBigEndian) {
  put_u8(0x12);
  put_u16(0x3456);
  put_u32(0x789ABCDE);
  put_u64(0x0102030405060708);
  put_f32(1.0f);
  EXPECT_EQ(FifoBytes(), (Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 1, 2, 3, 4, 5, 6, 7, 8, 0x3F, 0x80, 0, 0}));
}

struct PaddingCase {
  uint32_t recorded;
  uint32_t bound;
  uint32_t expected;
};

class DisplayListPadding : public FifoTest, public ::testing::WithParamInterface<PaddingCase> {};

TEST_P(DisplayListPadding, PadsWithZerosToThirtyTwoBytesWithinTheBound) {
  const PaddingCase c = GetParam();
  // Eight bytes beyond the bound are filled with 0xAA too, so a write past the bound shows up
  // below.
  std::vector<uint8_t> list(c.bound + 8, 0xAA);
  begin_display_list(list.data(), c.bound);
  for (uint32_t i = 0; i < c.recorded; ++i) put_u8(0x61);
  // 40 recorded bytes round up to 64, but with a bound of 50 they stop at 50. An empty list stays
  // at 0 and gets no padding.
  EXPECT_EQ(end_display_list(), c.expected);
  for (uint32_t i = 0; i < c.recorded; ++i) EXPECT_EQ(list[i], 0x61);
  for (uint32_t i = c.recorded; i < c.expected; ++i) EXPECT_EQ(list[i], 0) << i;
  for (uint32_t i = c.expected; i < list.size(); ++i) EXPECT_EQ(list[i], 0xAA) << i;
  EXPECT_FALSE(in_display_list());
  // None of the recorded bytes may have gone to the main FIFO.
  EXPECT_EQ(get_buffer_size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayListPadding,
                         ::testing::Values(PaddingCase{40, 64, 64}, PaddingCase{64, 64, 64}, PaddingCase{0, 64, 0},
                                           PaddingCase{1, 64, 32},
                                           // A bound that is not a multiple of 32 stops padding and size.
                                           PaddingCase{40, 50, 50}));

TEST_F(FifoTest, AWriteThatDoesNotFitTheListIsDroppedAndASmallerOneStillFits) {
  uint8_t list[32] = {};
  begin_display_list(list, 32);
  for (int i = 0; i < 30; ++i) put_u8(1);
  // Only 2 of the 32 bytes are left, so all four bytes are dropped and the position stays at 30
  // for the next write.
  put_u32(0xFFFFFFFF);
  put_u8(2);
  EXPECT_EQ(detail::sDlWritePos, 31u);
  EXPECT_EQ(list[30], 2);
  EXPECT_EQ(end_display_list(), 32u);
  EXPECT_EQ(list[31], 0);
}

TEST_F(FifoTest, GrowingDoublesTheCapacityAndKeepsTheValueWhole) {
  // Leaves two bytes free, so the four-byte value below crosses the old capacity.
  for (uint32_t i = 0; i < kInitialCapacity - 2; ++i) put_u8(static_cast<uint8_t>(i));
  put_u32(0xCAFEF00D);
  EXPECT_EQ(detail::sBufferCapacity, 2 * kInitialCapacity);
  ASSERT_EQ(get_buffer_size(), kInitialCapacity + 2);
  const uint8_t* tail = get_buffer_data() + kInitialCapacity - 2;
  EXPECT_EQ(Bytes(tail, tail + 4), (Bytes{0xCA, 0xFE, 0xF0, 0x0D}));
}

TEST_F(FifoTest, GrowthStopsAtTheCapWithOneWarning) {
  testing::ScopedLogCapture capture;
  // Pretend the FIFO is full at its limit without allocating it; only appends that must grow are made.
  const uint32_t capacity = detail::sBufferCapacity;
  detail::sBufferCapacity = kMaxCapacity;
  // One byte is free, so both appends below must try to grow. One that fitted would write past the
  // real storage.
  detail::sBufferSize = kMaxCapacity - 1;
  put_u32(1);
  put_u64(2);
  EXPECT_EQ(get_buffer_size(), kMaxCapacity - 1);
  // The true capacity must be back before anything else is appended or init runs in TearDown.
  detail::sBufferCapacity = capacity;
  clear_buffer();
  int warnings = 0;
  for (const auto& line : capture.lines()) warnings += line.message.find("FIFO append") != std::string::npos;
  EXPECT_EQ(warnings, 1);
}

TEST_F(FifoTest, ClearBufferForgetsTheBytesButKeepsTheStorage) {
  put_u32(5);
  uint8_t* storage = get_buffer_data();
  clear_buffer();
  EXPECT_EQ(get_buffer_size(), 0u);
  EXPECT_EQ(get_buffer_data(), storage);
}
}  // namespace
}  // namespace tessera::gx::fifo
