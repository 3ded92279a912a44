// OS::InitMessageQueue, OS::SendMessage, OS::ReceiveMessage and the jam.
#include "hle/os/message_queues.h"

#include "cpu/cpu_context.h"
#include "hle/os/guarded_blocks.h"
#include "hle/os/os_records.h"
#include "hle/os/sleep_wakeup.h"

namespace {
using namespace GuestOs;
using namespace GuestOs::MessageQueueField;

// Passes 32-bit messages between guest threads through a ring in guest memory, taking arguments
// from the context's registers and leaving the result in r3. Send and jam share one path and
// differ only in the end of the ring they store at; receive mirrors it. Each side sleeps on its
// own wait queue inside the queue record and wakes the other side's when done, so a thread that
// wakes has to test the ring again.
constexpr uint32_t kBlockFlag = 0x1;


// The subtraction is unsigned: capacity 4 with 3 used gives 3 >= 3, so there is room, and with 4
// used there is none. Capacity 0 wraps to 0xFFFFFFFF and passes for any count.
bool HasRoom(uint32_t queue) { return Word(queue + kCapacity) - 1 >= Word(queue + kUsed); }
bool HoldsMessage(uint32_t queue) { return Word(queue + kUsed) != 0; }

void SleepOn(CpuContext* ctx, uint32_t waitQueue) {
  ctx->r[3] = waitQueue;
  OSSleepThread_HLE_8004ee20(ctx);
}

void WakeAll(CpuContext* ctx, uint32_t waitQueue) {
  ctx->r[3] = waitQueue;
  WakeupThreadQueue(ctx, true);
}

void StoreAtBack(uint32_t queue, uint32_t message) {
  const uint32_t capacity = Word(queue + kCapacity);
  const uint32_t used = Word(queue + kUsed);
  // With first 3, used 2 and capacity 4 the slot is (3 + 2) % 4 = 1. The modulo needs a non-zero
  // capacity, which Deliver checks before it calls a store function.
  SetWord(Word(queue + kMessages) + 4 * MessageSlot(Word(queue + kFirst), used, capacity), message);
  SetWord(queue + kUsed, used + 1);
}

void StoreAtFront(uint32_t queue, uint32_t message) {
  const uint32_t capacity = Word(queue + kCapacity);
  const uint32_t old = Word(queue + kFirst);
  // Steps back one slot with wrap: first 0 in a ring of 4 becomes 3.
  const uint32_t first = old == 0 ? capacity - 1 : old - 1;
  SetWord(queue + kFirst, first);
  SetWord(Word(queue + kMessages) + 4 * first, message);
  SetWord(queue + kUsed, Word(queue + kUsed) + 1);
}

// Send and jam: wait for room (or give up), store, wake the receivers.
void Deliver(CpuContext* ctx, const char* name, void (*store)(uint32_t, uint32_t)) {
  ctx = OrPersistent(ctx);
  const uint32_t queue = ctx->r[3];
  if (queue == 0) return;
  // Queue, message and flag are copied out before any wait, because SleepOn and WakeAll overwrite
  // r3.
  const uint32_t message = ctx->r[4];
  const bool block = (ctx->r[5] & kBlockFlag) != 0;
  WithInterruptsDisabled(name, [&] {
    while (!HasRoom(queue)) {
      if (!block) {
        ctx->r[3] = 0;
        return;
      }
      SleepOn(ctx, queue + kSendQueue);
    }
    if (Word(queue + kCapacity) != 0) store(queue, message);
    WakeAll(ctx, queue + kReceiveQueue);
    // Set last, since WakeAll has just put the wait queue's address in r3.
    ctx->r[3] = 1;
  });
}
}  // namespace

extern "C" {
void OS__InitMessageQueue_HLE_8004b700(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  const uint32_t queue = ctx->r[3];
  if (queue == 0) return;
  WithGuestFaultsLogged("OS__InitMessageQueue", [&] {
    SetWord(queue + kSendQueue + kQueueHead, 0);
    SetWord(queue + kSendQueue + kQueueTail, 0);
    SetWord(queue + kReceiveQueue + kQueueHead, 0);
    SetWord(queue + kReceiveQueue + kQueueTail, 0);
    SetWord(queue + kMessages, ctx->r[4]);
    SetWord(queue + kCapacity, ctx->r[5]);
    SetWord(queue + kFirst, 0);
    SetWord(queue + kUsed, 0);
  });
}

void OS__SendMessage_HLE_8004b760(CpuContext* ctx) { Deliver(ctx, "OS__SendMessage", &StoreAtBack); }
void OS__JamMessage_HLE_801a7500(CpuContext* ctx) { Deliver(ctx, "OS__JamMessage", &StoreAtFront); }

void OS__ReceiveMessage_HLE_8004b830(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  const uint32_t queue = ctx->r[3];
  if (queue == 0) return;
  const uint32_t destination = ctx->r[4];
  const bool block = (ctx->r[5] & kBlockFlag) != 0;
  WithInterruptsDisabled("OS__ReceiveMessage", [&] {
    while (!HoldsMessage(queue)) {
      if (!block) {
        ctx->r[3] = 0;
        return;
      }
      SleepOn(ctx, queue + kReceiveQueue);
    }
    uint32_t message = 0;
    const uint32_t capacity = Word(queue + kCapacity);
    const uint32_t used = Word(queue + kUsed);
    if (capacity != 0 && used != 0) {
      const uint32_t first = Word(queue + kFirst);
      message = Word(Word(queue + kMessages) + 4 * first);
      // With first 3 and capacity 4 the next message is read from slot 0.
      SetWord(queue + kFirst, (first + 1) % capacity);
      SetWord(queue + kUsed, used - 1);
    }
    if (destination != 0) SetWord(destination, message);
    WakeAll(ctx, queue + kSendQueue);
    ctx->r[3] = 1;
  });
}
}
