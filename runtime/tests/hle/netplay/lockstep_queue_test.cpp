// The lockstep queue's window, duplicates, conflicts and release order.
#include "hle/netplay/lockstep_queue.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "support/motion_batches.h"

namespace {
using Quenbrisk::Netplay::LockstepQueue;
using Quenbrisk::Netplay::MotionBatch;
using test_support::MakeBatch;

TEST(LockstepQueue, CapacityIsOneTo600) {
  EXPECT_NO_THROW(LockstepQueue(0, 1));
  EXPECT_NO_THROW(LockstepQueue(0, 600));
  // The nearest values outside the range on either side; both must already fail in the
  // constructor.
  for (uint32_t capacity : {0u, 601u}) {
    try {
      LockstepQueue queue(0, capacity);
      ADD_FAILURE() << capacity;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Invalid input queue capacity");
    }
  }
}

TEST(LockstepQueue, WindowOfOneAcceptsOnlyItsIntervalAndDropsOlderOnes) {
  // In MakeBatch the second argument is the interval and the third the channel. A window from 100
  // with capacity 1 holds only 100, so 101 throws, while 99 is dropped without an error and does
  // not count towards Ready.
  LockstepQueue queue(100, 1);
  try {
    queue.Submit(MakeBatch(0, 101, 0));
    ADD_FAILURE();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Input beyond session window");
  }
  queue.Submit(MakeBatch(0, 99, 0));
  queue.Submit(MakeBatch(0, 99, 1));
  EXPECT_FALSE(queue.Ready());
  queue.Submit(MakeBatch(0, 100, 0));
  queue.Submit(MakeBatch(0, 100, 1));
  EXPECT_TRUE(queue.Ready());
}

TEST(LockstepQueue, ReleasesOnlyWhenBothChannelsHaveTheInterval) {
  // The window covers 10 to 12. Interval 11 is complete before 10 is, yet nothing may be released
  // until 10 has both channels, because Take goes strictly in order.
  LockstepQueue queue(10, 3);
  queue.Submit(MakeBatch(1, 11, 1));
  queue.Submit(MakeBatch(0, 10, 0));
  EXPECT_FALSE(queue.Take().has_value());
  queue.Submit(MakeBatch(0, 11, 0));
  EXPECT_FALSE(queue.Take().has_value());  // channel 0 of interval 10 is kept
  queue.Submit(MakeBatch(0, 10, 1));
  const auto first = queue.Take();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->interval, 10u);
  EXPECT_EQ(first->batches[0], MakeBatch(0, 10, 0));
  EXPECT_EQ(first->batches[1], MakeBatch(0, 10, 1));
  const auto second = queue.Take();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->interval, 11u);
  EXPECT_EQ(second->batches[1], MakeBatch(1, 11, 1));
  EXPECT_FALSE(queue.Take().has_value());
  // Two releases moved the start to 12, so the window now ends at 12 + 3 - 1 = 14. Before them
  // this interval would have thrown.
  queue.Submit(MakeBatch(0, 14, 0));  // the window moved with the released steps
}

TEST(LockstepQueue, DuplicatesAreHarmlessAndAnyDifferenceConflicts) {
  auto resetFlag = [](MotionBatch& b) { b.reset = 1; };
  auto oneValue = [](MotionBatch& b) { b.samples[2].values[3] += 1e-9; };
  auto sequence = [](MotionBatch& b) { b.sequence += 1; };
  // The unary plus turns each captureless lambda into a plain function pointer, which gives the
  // list a single element type.
  for (void (*change)(MotionBatch&) : {+resetFlag, +oneValue, +sequence}) {
    LockstepQueue queue(5, 2);
    queue.Submit(MakeBatch(0, 5, 0));
    queue.Submit(MakeBatch(0, 5, 0));
    MotionBatch different = MakeBatch(0, 5, 0);
    change(different);
    try {
      queue.Submit(different);
      ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Conflicting input for an existing session interval");
    }
    queue.Submit(MakeBatch(0, 5, 1));
    // Take needs both channels, hence the batch for channel 1 just before. The refused batch must
    // not have replaced the one filed first.
    EXPECT_EQ(queue.Take()->batches[0], MakeBatch(0, 5, 0));
  }
}

TEST(LockstepQueue, InvalidBatchIsRefusedAndNotFiled) {
  LockstepQueue queue(0, 1);
  MotionBatch invalid = MakeBatch(0, 0, 0);
  invalid.samples.clear();
  EXPECT_THROW(queue.Submit(invalid), std::invalid_argument);
  queue.Submit(MakeBatch(0, 0, 0));  // nothing filed before: no conflict
}

TEST(LockstepQueue, LastIntervalCannotBeReleased) {
  constexpr uint64_t kLast = std::numeric_limits<uint64_t>::max();
  LockstepQueue queue(kLast, 1);
  queue.Submit(MakeBatch(0, kLast, 0));
  queue.Submit(MakeBatch(0, kLast, 1));
  try {
    // Releasing would have to move the window past the largest uint64_t. The failed call removes
    // nothing, so both batches stay and Ready remains true.
    queue.Take();
    ADD_FAILURE();
  } catch (const std::overflow_error& error) {
    EXPECT_STREQ(error.what(), "Session interval overflow");
  }
  EXPECT_TRUE(queue.Ready());
}
}  // namespace
