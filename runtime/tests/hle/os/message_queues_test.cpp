// Message queues: the ring's send, jam and receive cases, capacity 0, and blocking receivers woken by priority.
#include "hle/os/message_queues.h"

#include <gtest/gtest.h>

#include <vector>

#include "guest_threads_fixture.h"

namespace {
using namespace GuestOs;
using namespace GuestOs::MessageQueueField;

// Exercises a message ring in guest memory, made of a queue record, an array of slots and a word
// that takes received messages. kFirst is the index of the oldest message and kUsed the number
// stored; the table cases set both directly and pass no blocking flag. The two fiber tests need a
// running thread first, then ready threads and a Select, before a thread can block on the queue. A
// blocked thread continues inside the send or receive that wakes it, so its effects are visible as
// soon as that call returns.
constexpr uint32_t kQueue = 0x80130000;
constexpr uint32_t kSlots = 0x80130100;
constexpr uint32_t kReceived = 0x80130200;
constexpr uint32_t kNoBlock = 0;
constexpr uint32_t kBlock = 1;

// Runs the operation on the context it is given, so a fiber must pass its own context and not the
// fixture's. r3 carries the queue in and the result out, which is why the arguments are loaded
// afresh for each call.
uint32_t Call(void (*operation)(CpuContext*), CpuContext* ctx, uint32_t queue, uint32_t value, uint32_t flags) {
  ctx->r[3] = queue;
  ctx->r[4] = value;
  ctx->r[5] = flags;
  operation(ctx);
  return ctx->r[3];
}

class MessageQueues : public GuestThreadsTest {
 protected:
  // first and used are written after the init call so that the values given here stand; a case can
  // then begin in the middle of the ring without earlier sends and receives.
  void Init(uint32_t capacity, uint32_t first = 0, uint32_t used = 0) {
    ctx_.r[3] = kQueue;
    ctx_.r[4] = kSlots;
    ctx_.r[5] = capacity;
    OS__InitMessageQueue_HLE_8004b700(&ctx_);
    SetWord(kQueue + kFirst, first);
    SetWord(kQueue + kUsed, used);
  }
  uint32_t Send(uint32_t message, uint32_t flags = kNoBlock) {
    return Call(&OS__SendMessage_HLE_8004b760, &ctx_, kQueue, message, flags);
  }
  uint32_t Jam(uint32_t message, uint32_t flags = kNoBlock) {
    return Call(&OS__JamMessage_HLE_801a7500, &ctx_, kQueue, message, flags);
  }
  uint32_t Receive(uint32_t destination = kReceived, uint32_t flags = kNoBlock) {
    return Call(&OS__ReceiveMessage_HLE_8004b830, &ctx_, kQueue, destination, flags);
  }
  static uint32_t Slot(uint32_t i) { return Word(kSlots + 4 * i); }
};

TEST_F(MessageQueues, RingCases) {
  struct Case {
    const char* name;
    uint32_t capacity, first, used;
    enum { kSend, kJam, kReceive } operation;
    uint32_t result;
    uint32_t firstAfter, usedAfter;
    int32_t slotWritten;  // -1: none
  };
  // A send stores at (first + used) % capacity, so first 3 and used 1 of 4 give slot 0. A jam
  // steps first back with wrap-around, from 0 to 2 for capacity 3, and stores there. A receive
  // moves first forward, from 3 to 0 for capacity 4. With capacity 0 there is no slot to compute:
  // send and jam report success and store nothing.
  const Case cases[] = {
      {"send into empty", 4, 0, 0, Case::kSend, 1, 0, 1, 0},
      {"send wraps around", 4, 3, 1, Case::kSend, 1, 3, 2, 0},
      {"send into full without blocking", 2, 1, 2, Case::kSend, 0, 1, 2, -1},
      {"jam into empty at first 0", 3, 0, 0, Case::kJam, 1, 2, 1, 2},
      {"jam goes before the oldest", 4, 1, 2, Case::kJam, 1, 0, 3, 0},
      {"jam into full without blocking", 2, 0, 2, Case::kJam, 0, 0, 2, -1},
      {"receive takes the oldest", 4, 3, 2, Case::kReceive, 1, 0, 1, -1},
      {"receive from empty without blocking", 4, 2, 0, Case::kReceive, 0, 2, 0, -1},
      {"capacity 0 send stores nothing", 0, 0, 0, Case::kSend, 1, 0, 0, -1},
      {"capacity 0 jam stores nothing", 0, 0, 0, Case::kJam, 1, 0, 0, -1},
      {"capacity 0 receive without blocking", 0, 0, 0, Case::kReceive, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each slot gets its own value, and four are filled even for smaller capacities, so a write to
    // the wrong slot or past a ring of two shows up.
    for (uint32_t i = 0; i < 4; ++i) SetWord(kSlots + 4 * i, 0xA0 + i);
    SetWord(kReceived, 0xEEEE);
    Init(c.capacity, c.first, c.used);
    uint32_t result = 0;
    switch (c.operation) {
      case Case::kSend: result = Send(0x5E); break;
      case Case::kJam: result = Jam(0x5E); break;
      case Case::kReceive: result = Receive(); break;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Word(kQueue + kFirst), c.firstAfter);
    EXPECT_EQ(Word(kQueue + kUsed), c.usedAfter);
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(Slot(i), static_cast<int32_t>(i) == c.slotWritten ? 0x5Eu : 0xA0 + i) << "slot " << i;
    }
    const bool received = c.operation == Case::kReceive && c.result == 1;
    // A successful receive delivers the slot at the old first, for example 0xA3 for first 3; a
    // refused one must leave the destination alone.
    EXPECT_EQ(Word(kReceived), received ? 0xA0 + c.first : 0xEEEEu);
  }
}

TEST_F(MessageQueues, SendsAndJamsAreReceivedInRingOrder) {
  Init(4);
  Send(1);
  Send(2);
  Send(3);
  EXPECT_EQ(Receive(), 1u);
  EXPECT_EQ(Word(kReceived), 1u);
  // The receive moved first to 1, so the jam steps back to 0 and reuses the slot message 1 was in;
  // 9 then comes before 2 and 3.
  EXPECT_EQ(Jam(9), 1u);
  EXPECT_EQ(Word(kQueue + kFirst), 0u);
  EXPECT_EQ(Slot(0), 9u);
  std::vector<uint32_t> order;
  while (Receive() == 1) order.push_back(Word(kReceived));
  EXPECT_EQ(order, (std::vector<uint32_t>{9, 2, 3}));
  Send(4);
  EXPECT_EQ(Receive(0), 1u) << "a null destination drops the message";
  EXPECT_EQ(Word(kQueue + kUsed), 0u);
}

TEST_F(MessageQueues, BlockedReceiversAreWokenAndServedMostUrgentFirst) {
  Init(2);
  MakeRunning(kThreadA, 20);
  std::vector<std::pair<uint32_t, uint32_t>> served;  // (thread, message)
  const auto receiver = [&served](uint32_t thread) {
    return [&served, thread](CpuContext* ctx) {
      // Each receiver gets a destination word picked by its thread address: 0x1000 in the masked
      // bits gives offset 4 and 0x2000 gives 8, so one delivery does not overwrite another.
      const uint32_t slot = kReceived + 0x10 + (thread & 0xF000) / 0x400;
      Call(&OS__ReceiveMessage_HLE_8004b830, ctx, kQueue, slot, kBlock);
      served.emplace_back(thread, Word(slot));
    };
  };
  MakeFiberThread(kThreadB, receiver(kThreadB));
  MakeFiberThread(kThreadC, receiver(kThreadC));
  // Lower numbers are more urgent: C at 4 goes before B at 8, and both go before A at 20.
  MakeReady(kThreadB, 8);
  MakeReady(kThreadC, 4);
  Select(&ctx_);  // both block on the empty queue, A runs again
  EXPECT_EQ(QueueHead(kQueue + kReceiveQueue), kThreadC);
  EXPECT_EQ(QueueTail(kQueue + kReceiveQueue), kThreadB);

  EXPECT_EQ(Send(111), 1u);  // wakes both; C takes it, B finds the queue empty and blocks again
  // A receiver adds its entry after its blocking call returns, so a single entry shows that B went
  // back to sleep and did not return without a message.
  EXPECT_EQ(served, (std::vector<std::pair<uint32_t, uint32_t>>{{kThreadC, 111}}));
  EXPECT_EQ(QueueHead(kQueue + kReceiveQueue), kThreadB);
  EXPECT_EQ(Send(222), 1u);
  EXPECT_EQ(served, (std::vector<std::pair<uint32_t, uint32_t>>{{kThreadC, 111}, {kThreadB, 222}}));
  EXPECT_EQ(CurrentThread(), kThreadA);
  EXPECT_EQ(Word(kQueue + kUsed), 0u);
}

TEST_F(MessageQueues, BlockedSenderWaitsForRoom) {
  Init(1);
  MakeRunning(kThreadA, 20);
  // One message fills a queue of capacity 1, so the send from B has to wait.
  Send(1);
  bool sent = false;
  MakeFiberThread(kThreadB, [&sent](CpuContext* ctx) {
    sent = Call(&OS__SendMessage_HLE_8004b760, ctx, kQueue, 2, kBlock) == 1;
  });
  MakeReady(kThreadB, 8);
  Select(&ctx_);
  EXPECT_FALSE(sent);
  EXPECT_EQ(QueueHead(kQueue + kSendQueue), kThreadB);
  EXPECT_EQ(Receive(), 1u);  // makes room: B runs at once and sends
  EXPECT_EQ(Word(kReceived), 1u);
  EXPECT_TRUE(sent);
  // This takes the message that B stored while the first receive was still in progress.
  EXPECT_EQ(Receive(), 1u);
  EXPECT_EQ(Word(kReceived), 2u);
}

TEST_F(MessageQueues, NullQueueDoesNothingAndAFaultIsLogged) {
  ctx_.r[3] = 0x77;
  EXPECT_EQ(Call(&OS__SendMessage_HLE_8004b760, &ctx_, 0, 1, kNoBlock), 0u);
  testing::internal::CaptureStderr();
  // The unmapped queue faults at 0x1C into its record; the error is logged and the call still
  // returns to its caller.
  Call(&OS__ReceiveMessage_HLE_8004b830, &ctx_, 0x7F000000, kReceived, kNoBlock);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[os] OS__ReceiveMessage: memory error at 0x7f00001c"),
            std::string::npos);
  // A fault must not leave the interrupt level disabled.
  EXPECT_TRUE(OS_HLE_InterruptsEnabled());
}
}  // namespace
