// Queue links on the guest's records: priority order, FIFO among equals, ready bits and unlinking.
#include "hle/os/thread_queues.h"

#include <gtest/gtest.h>

#include <vector>

#include "guest_os_fixture.h"

namespace {
using namespace GuestOs;
using namespace OsHleInternal;

// Links threads into wait queues, run queues and the active list, all kept in guest memory, and
// reads the links, the ready bitmap and the reschedule hint back. Wait and run queues share one
// priority insert, with the lowest number first, and a run queue also has a ready bit that goes
// when its last thread is removed. The active list has link fields of its own.
class ThreadQueues : public GuestOsTest {
 protected:
  // Follows the forward links while checking each back link and owner, then compares the tail with
  // the last thread reached. An empty queue must have 0 as head and tail.
  static std::vector<uint32_t> Walk(uint32_t queue) {
    std::vector<uint32_t> threads;
    uint32_t previous = 0;
    for (uint32_t t = QueueHead(queue); t != 0; t = Next(t)) {
      EXPECT_EQ(Prev(t), previous);
      EXPECT_EQ(Queue(t), queue);
      threads.push_back(t);
      previous = t;
    }
    EXPECT_EQ(QueueTail(queue), previous);
    return threads;
  }
};

TEST_F(ThreadQueues, InsertByPriorityGoesBehindEqualPriorities) {
  MakeThread(kThreadA, ThreadState::kWaiting, 5);
  MakeThread(kThreadB, ThreadState::kWaiting, 10);
  MakeThread(kThreadC, ThreadState::kWaiting, 12);
  MakeThread(kThreadD, ThreadState::kWaiting, 10);
  // Inserted as 12, 5, 10, 10, so the calls cover an empty queue, a new head and a place in the
  // middle. D equals B's 10 and has to land behind it, before C.
  InsertThreadIntoQueueByPriority(kWaitQueue, kThreadC, 12);
  InsertThreadIntoQueueByPriority(kWaitQueue, kThreadA, 5);
  InsertThreadIntoQueueByPriority(kWaitQueue, kThreadB, 10);
  InsertThreadIntoQueueByPriority(kWaitQueue, kThreadD, 10);
  EXPECT_EQ(Walk(kWaitQueue), (std::vector<uint32_t>{kThreadA, kThreadB, kThreadD, kThreadC}));
  EXPECT_EQ(ReadyBitmap(), 0u) << "a wait queue has no ready bit";
}

TEST_F(ThreadQueues, RunQueueInsertSetsTheBitButNotTheHint) {
  MakeThread(kThreadA, ThreadState::kReady, 9);
  InsertThreadIntoQueueByPriority(RunQueueAddress(9), kThreadA, 9);
  EXPECT_EQ(ReadyBitmap(), ReadyBit(9));
  EXPECT_EQ(RescheduleHint(), 0);
  // Unlike the insert, this also raises the hint. It sets the bit for 3 although no thread is
  // linked there.
  MarkRunQueuePending(3);
  EXPECT_EQ(ReadyBitmap(), ReadyBit(9) | ReadyBit(3));
  EXPECT_EQ(RescheduleHint(), 1);
}

TEST_F(ThreadQueues, RemoveClearsTheReadyBitOnlyWhenTheRunQueueEmpties) {
  MakeReady(kThreadA, 4);
  MakeReady(kThreadB, 4);
  // B is still in the queue, so the bit for 4 has to survive this removal; clearing it would hide
  // B from the scheduler.
  RemoveThreadFromQueue(kThreadA);
  EXPECT_EQ(Queue(kThreadA), 0u);
  EXPECT_EQ(Walk(RunQueueAddress(4)), (std::vector<uint32_t>{kThreadB}));
  EXPECT_EQ(ReadyBitmap(), ReadyBit(4));
  RemoveThreadFromQueue(kThreadB);
  EXPECT_EQ(ReadyBitmap(), 0u);
  RemoveThreadFromQueue(kThreadB);  // on no queue: nothing
  EXPECT_EQ(QueueHead(RunQueueAddress(4)), 0u);
}

TEST_F(ThreadQueues, PopLeavesThePoppedLinksAndUnlinkingTheOnlyNodeEmptiesTheList) {
  MakeReady(kThreadA, 2);
  MakeReady(kThreadB, 2);
  // The caller passes the head it has already read, and the new head comes back. The popped thread
  // keeps its old next link, so that link must not be taken as proof of being queued.
  EXPECT_EQ(PopThreadQueueHead(RunQueueAddress(2), kThreadA), kThreadB);
  EXPECT_EQ(Next(kThreadA), kThreadB) << "the caller resets what it needs";
  EXPECT_EQ(Prev(kThreadB), 0u);
  EXPECT_EQ(PopThreadQueueHead(RunQueueAddress(2), kThreadB), 0u);
  EXPECT_EQ(QueueHead(RunQueueAddress(2)), 0u);
  EXPECT_EQ(QueueTail(RunQueueAddress(2)), 0u);

  // A list with one node has it as both head and tail, so unlinking it has to clear both ends as
  // well as the node's own links.
  AppendThreadToList(kThreadC);
  EXPECT_EQ(Word(kActiveThreadHead), kThreadC);
  EXPECT_EQ(Word(kActiveThreadTail), kThreadC);
  RemoveThreadFromList(kThreadC);
  EXPECT_EQ(Word(kActiveThreadHead), 0u);
  EXPECT_EQ(Word(kActiveThreadTail), 0u);
  EXPECT_EQ(Word(kThreadC + ThreadField::kActiveNext), 0u);
  EXPECT_EQ(Word(kThreadC + ThreadField::kActivePrev), 0u);
}
}  // namespace
