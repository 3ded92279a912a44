/*
 * Checks the arithmetic that decides when an image is due, when a queue of them is too long and
 * what the present statistics report, then the bytes of a BMP capture. The scheduling functions
 * get literal nanosecond times, so no test waits for a clock. The statistics tests fill a local
 * PresentTimingRing through record(), in time order, and read it with summary(now), which looks
 * back from the time it is given.
 */
#include "tessera/frame/present_timing.h"

#include <gtest/gtest.h>

#include "tessera/frame/frame_capture.h"

namespace tessera {
namespace {
// Nanoseconds in a millisecond; times and intervals passed in are nanoseconds, while the summary
// reports milliseconds.
constexpr int64_t kMs = 1'000'000;
constexpr uint64_t kA = 5'000'000'000;
constexpr uint64_t kI = 16'666'667;

TEST(PresentJobTimeTest, UnpacedJobsAreDueAtOnce) {
  // Here the anchor is missing, in the next call the interval; either one alone gives 0.
  EXPECT_EQ(presentation_job_time(0, kI, 2, 0), 0);
  EXPECT_EQ(presentation_job_time(kA, 0, 0, 0), 0);
}

TEST(PresentJobTimeTest, SlotsSpreadOverOneInterval) {
  EXPECT_EQ(presentation_job_time(kA, kI, 2, 0), 5'000'000'000);
  // Slot k of n lands at k / (n + 1) of the interval. Multiplication comes first: 2 x 16,666,667 /
  // 3 is 11,111,111, whereas dividing first would give 11,111,110.
  EXPECT_EQ(presentation_job_time(kA, kI, 2, 1), 5'005'555'555);
  EXPECT_EQ(presentation_job_time(kA, kI, 2, 2), 5'011'111'111);
  EXPECT_EQ(presentation_job_time(kA, kI, 3, 3), 5'000'000'000 + 12'500'000);
}

TEST(PresentJobTimeTest, SingleImageIsDueSixAndAHalfMillisecondsLessOneInterval) {
  // The result, 4,989,833,333, lies before the anchor.
  EXPECT_EQ(presentation_job_time(kA, kI, 0, 0), 5'000'000'000 + 6'500'000 - 16'666'667);
}

TEST(PresentGroupTest, PastGroupMovesToTheNextBoundaryAfterNow) {
  // 2.5 intervals late: three intervals forward.
  EXPECT_EQ(presentation_group_anchor(1000 * kMs, 1025 * kMs, 10 * kMs, 0), 1030 * kMs);
  // Exactly on a boundary in the past still moves past now.
  EXPECT_EQ(presentation_group_anchor(1000 * kMs, 1020 * kMs, 10 * kMs, 0), 1030 * kMs);
  // An anchor still ahead of now is kept as it is.
  EXPECT_EQ(presentation_group_anchor(1040 * kMs, 1025 * kMs, 10 * kMs, 0), 1040 * kMs);
}

TEST(PresentGroupTest, GroupNeverStartsAtOrBeforeThePreviousAnchor) {
  // An anchor equal to the previous one moves one interval on. The next case, 10 ms behind it,
  // needs two, while 1 ms past it is already enough to stay.
  EXPECT_EQ(presentation_group_anchor(1040 * kMs, 1000 * kMs, 10 * kMs, 1040 * kMs), 1050 * kMs);
  EXPECT_EQ(presentation_group_anchor(1030 * kMs, 1000 * kMs, 10 * kMs, 1040 * kMs), 1050 * kMs);
  EXPECT_EQ(presentation_group_anchor(1041 * kMs, 1000 * kMs, 10 * kMs, 1040 * kMs), 1041 * kMs);
}

TEST(PresentQueueTest, DropLimitIsThreeFramesOrEightJobs) {
  // The sum of both arguments is held against the larger of 8 and three times the second.
  EXPECT_FALSE(presentation_queue_overflows(3, 3));  // 6 <= 9
  EXPECT_TRUE(presentation_queue_overflows(7, 2));   // 9 > 8
  EXPECT_FALSE(presentation_queue_overflows(6, 2));  // 8 <= 8
  EXPECT_FALSE(presentation_queue_overflows(6, 3));  // 9 <= 9
  EXPECT_TRUE(presentation_queue_overflows(7, 3));
  EXPECT_FALSE(presentation_queue_overflows(0, 1));
}

TEST(PresentTimingTest, FirstPresentHasNoInterval) {
  PresentTimingRing ring;
  ring.record(10 * kMs, false);
  const TesseraPresentTiming timing = ring.summary(11 * kMs);
  // The first present counts in the total but has no predecessor to measure from, so the averages
  // must be 0 and not a division by zero.
  EXPECT_EQ(timing.totalPresents, 1u);
  EXPECT_EQ(timing.samplesUsed, 0u);
  EXPECT_EQ(timing.presentsPerSecond, 0.0);
  EXPECT_EQ(timing.meanIntervalMs, 0.0);
}

TEST(PresentTimingTest, StatisticsOfTheLastSecond) {
  PresentTimingRing ring;
  // An old present, then intervals 10, 20, 30, 40 ms; the 30 ms image repeats the real frame.
  int64_t t = 0;
  ring.record(t, false);
  const int64_t steps[] = {10, 20, 30, 40};
  const bool repeats[] = {false, false, true, false};
  t = 1500 * kMs;
  ring.record(t, false);  // interval 1.5 s, at 1,500 ms: outside the window below
  for (int i = 0; i < 4; ++i) ring.record(t += steps[i] * kMs, repeats[i]);
  // The window opens at 1,505 ms, so the present at 1,500 falls out and those at 1,510, 1,530,
  // 1,560 and 1,600 stay.
  const TesseraPresentTiming timing = ring.summary(2505 * kMs);
  EXPECT_EQ(timing.totalPresents, 6u);
  EXPECT_EQ(timing.samplesUsed, 4u);
  EXPECT_DOUBLE_EQ(timing.meanIntervalMs, 25.0);
  EXPECT_DOUBLE_EQ(timing.presentsPerSecond, 40.0);
  EXPECT_DOUBLE_EQ(timing.p95IntervalMs, 30.0);  // index floor(3 x 0.95) = 2
  // Population deviation: the squares 225, 25, 25 and 225 sum to 500, and the root of 500 / 4 is
  // 11.18.
  EXPECT_NEAR(timing.stdDevIntervalMs, 11.18034, 1e-5);
  // Three of the four images are new frames, so 40 x 3 / 4.
  EXPECT_DOUBLE_EQ(timing.producedFramesPerSecond, 30.0);
}

TEST(PresentTimingTest, RingKeepsTheLast512) {
  PresentTimingRing ring;
  for (int i = 0; i < 600; ++i) ring.record(i * kMs, false);
  const TesseraPresentTiming timing = ring.summary(599 * kMs);
  EXPECT_EQ(timing.totalPresents, 600u);
  // All 599 intervals lie within the last second, so the ring's size sets this limit.
  EXPECT_EQ(timing.samplesUsed, 512u);
  EXPECT_DOUBLE_EQ(timing.meanIntervalMs, 1.0);
}

TEST(FrameCaptureTest, HeaderAndBottomUpBgraRows) {
  // 2x2 RGBA rows padded to 12 bytes: top row red, green; bottom row blue, white.
  const uint8_t rows[24] = {255, 0, 0, 255, 0, 255, 0, 128, 9, 9, 9, 9,
                            0, 0, 255, 255, 255, 255, 255, 255, 9, 9, 9, 9};
  const std::vector<uint8_t> file = encode_bmp(rows, 2, 2, 12, false);
  ASSERT_EQ(file.size(), 54u + 16u);
  // Little-endian fields: 70 bytes in all, pixels from byte 54, a positive height of 2 (bottom row
  // first), 32 bits a pixel.
  const uint8_t header[54] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,
                              1, 0, 32, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(header, header + 54, file.begin()));
  // Blue and white come first, with red and blue swapped in each pixel; green keeps its alpha of
  // 128.
  const uint8_t pixels[16] = {255, 0, 0, 255, 255, 255, 255, 255, 0, 0, 255, 255, 0, 255, 0, 128};
  EXPECT_TRUE(std::equal(pixels, pixels + 16, file.begin() + 54));
}

TEST(FrameCaptureTest, WideRgbaRowsDropTheirReadBackPadding) {
  // 641 pixels: read back at 2,816 bytes a row, written at 2,564.
  std::vector<uint8_t> rows(2816, 0);
  rows[0] = 1;      // red of the first pixel
  // Pixel 640 starts at byte 2,560; its blue moves from third place to first in the file.
  rows[2562] = 7;   // blue of the last pixel
  rows[2600] = 99;  // padding
  const std::vector<uint8_t> file = encode_bmp(rows.data(), 641, 1, 2816, false);
  ASSERT_EQ(file.size(), 54u + 2564u);
  EXPECT_EQ(file[54 + 2], 1);
  EXPECT_EQ(file[54 + 2560], 7);
  EXPECT_EQ(std::count(file.begin() + 54, file.end(), 99), 0);
}
}  // namespace
}  // namespace tessera
