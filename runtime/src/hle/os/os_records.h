// The guest OS records and scheduler globals at their fixed guest addresses, read and written in place.
// Every field is big-endian and accessed one field at a time; accessors may throw Memory::AccessViolation.
#pragma once

#include <bit>
#include <cstdint>

#include "cpu/cpu_context.h"
#include "memory/memory.h"
#include "memory/plain_record.h"

namespace GuestOs {
// OSThread (0x318 bytes); its OSContext comes first, so a thread's address is its context's address.
namespace ThreadField {
inline constexpr uint32_t kState = 0x2C8;  // u16
inline constexpr uint32_t kAttr = 0x2CA;   // u16, bit 0 detached
inline constexpr uint32_t kSuspend = 0x2CC;
inline constexpr uint32_t kPriority = 0x2D0;
inline constexpr uint32_t kBase = 0x2D4;
inline constexpr uint32_t kVal = 0x2D8;
inline constexpr uint32_t kQueue = 0x2DC;
inline constexpr uint32_t kNext = 0x2E0;
inline constexpr uint32_t kPrev = 0x2E4;
inline constexpr uint32_t kJoinHead = 0x2E8;
inline constexpr uint32_t kJoinTail = 0x2EC;
inline constexpr uint32_t kMutex = 0x2F0;
inline constexpr uint32_t kMutexHead = 0x2F4;
inline constexpr uint32_t kMutexTail = 0x2F8;
inline constexpr uint32_t kActiveNext = 0x2FC;
inline constexpr uint32_t kActivePrev = 0x300;
inline constexpr uint32_t kStackBase = 0x304;
inline constexpr uint32_t kStackEnd = 0x308;
inline constexpr uint32_t kError = 0x30C;
inline constexpr uint32_t kSpecific = 0x310;
inline constexpr uint32_t kSize = 0x318;
}  // namespace ThreadField

namespace ThreadState {
inline constexpr uint16_t kFree = 0;
inline constexpr uint16_t kReady = 1;
inline constexpr uint16_t kRunning = 2;
inline constexpr uint16_t kWaiting = 4;
inline constexpr uint16_t kMoribund = 8;
}  // namespace ThreadState

inline constexpr uint16_t kThreadAttrDetached = 0x0001;
inline constexpr int32_t kSuspendedWaiterPriority = 32;

// OSContext (0x2C8 bytes).
namespace ContextField {
inline constexpr uint32_t kGpr = 0x000;
inline constexpr uint32_t kCr = 0x080;
inline constexpr uint32_t kLr = 0x084;
inline constexpr uint32_t kCtr = 0x088;
inline constexpr uint32_t kXer = 0x08C;
inline constexpr uint32_t kFpr = 0x090;
inline constexpr uint32_t kFpscr = 0x194;
inline constexpr uint32_t kSrr0 = 0x198;
inline constexpr uint32_t kSrr1 = 0x19C;
inline constexpr uint32_t kMode = 0x1A0;          // u16
inline constexpr uint32_t kContextState = 0x1A2;  // u16
inline constexpr uint32_t kGqr = 0x1A4;
inline constexpr uint32_t kPsf = 0x1C8;
inline constexpr uint32_t kSize = 0x2C8;
}  // namespace ContextField
inline constexpr uint16_t kContextStateInterruptsEnabled = 0x2;
inline constexpr uint16_t kContextStateFloatingPointExceptions = 0x1;  // set with the FPSCR by thread creation
inline constexpr uint32_t kSrr1FloatingPointAvailable = 0x2000;

// OSThreadQueue: head, tail. OSMutex and OSMessageQueue embed the same two words.
inline constexpr uint32_t kQueueHead = 0x0;
inline constexpr uint32_t kQueueTail = 0x4;

namespace MutexField {
inline constexpr uint32_t kHead = 0x00;
inline constexpr uint32_t kTail = 0x04;
inline constexpr uint32_t kOwner = 0x08;
inline constexpr uint32_t kCount = 0x0C;
inline constexpr uint32_t kOwnedNext = 0x10;
inline constexpr uint32_t kOwnedPrev = 0x14;
inline constexpr uint32_t kSize = 0x18;
}  // namespace MutexField

namespace MessageQueueField {
inline constexpr uint32_t kSendQueue = 0x00;
inline constexpr uint32_t kReceiveQueue = 0x08;
inline constexpr uint32_t kMessages = 0x10;
inline constexpr uint32_t kCapacity = 0x14;
inline constexpr uint32_t kFirst = 0x18;
inline constexpr uint32_t kUsed = 0x1C;
inline constexpr uint32_t kSize = 0x20;
}  // namespace MessageQueueField

namespace AlarmField {
inline constexpr uint32_t kHandler = 0x00;
inline constexpr uint32_t kFire = 0x08;  // s64
inline constexpr uint32_t kPrev = 0x10;
inline constexpr uint32_t kNext = 0x14;
inline constexpr uint32_t kPeriod = 0x18;       // s64
inline constexpr uint32_t kPeriodStart = 0x20;  // s64
}  // namespace AlarmField

// Low-memory OS globals.
inline constexpr uint32_t kCurrentContextPhysical = 0x800000C0;
inline constexpr uint32_t kGlobalInterruptMask = 0x800000C4;
inline constexpr uint32_t kUserInterruptMask = 0x800000C8;
inline constexpr uint32_t kCurrentContext = 0x800000D4;
inline constexpr uint32_t kFpuContext = 0x800000D8;
inline constexpr uint32_t kActiveThreadHead = 0x800000DC;
inline constexpr uint32_t kActiveThreadTail = 0x800000E0;
inline constexpr uint32_t kCurrentThread = 0x800000E4;
inline constexpr uint32_t kSystemTimeOffsetHigh = 0x800030D8;
inline constexpr uint32_t kSystemTimeOffsetLow = 0x800030DC;
inline constexpr uint32_t kDefaultInterruptHandlerTable = 0x80003040;
inline constexpr uint32_t kInterruptHandlerCount = 32;

// Scheduler globals of the guest executable (small-data, r13 = kSmallDataBaseR13).
inline constexpr uint32_t kSwitchThreadCallback = 0x806F0958;
inline constexpr uint32_t kGuestDefaultSwitchThreadCallback = 0x8004D9A0;
inline constexpr uint32_t kRescheduleDisableCount = 0x806F4780;
inline constexpr uint32_t kRescheduleHint = 0x806F4784;
inline constexpr uint32_t kReadyBitmap = 0x806F4788;
inline constexpr uint32_t kInterruptHandlerTablePointer = 0x806F4758;
inline constexpr uint32_t kDefaultThread = 0x8070DED8;
inline constexpr uint32_t kRunQueues = 0x8070E1F0;
inline constexpr uint32_t kRunQueueCount = 32;
inline constexpr uint32_t kIdleContext = 0x8070E2F0;
inline constexpr uint32_t kGuestSmallDataBase = kSmallDataBaseR13;

// Run queue of priority p (0..31).
constexpr uint32_t RunQueueAddress(uint32_t priority) { return kRunQueues + 8 * priority; }
// True when `queue` is one of the 32 run queues; its priority goes to *priority.
constexpr bool IsRunQueue(uint32_t queue, uint32_t* priority = nullptr) {
  const uint32_t offset = queue - kRunQueues;
  if (offset >= 8 * kRunQueueCount || (offset & 7) != 0) return false;
  if (priority != nullptr) *priority = offset / 8;
  return true;
}
constexpr uint32_t ReadyBit(uint32_t priority) { return 0x80000000u >> priority; }
// The most urgent ready priority, 32 for an empty bitmap.
constexpr uint32_t MostUrgentPriority(uint32_t readyBitmap) {
  return static_cast<uint32_t>(std::countl_zero(readyBitmap));
}
constexpr bool IsAlive(uint16_t state) { return (state & 0xFFF7) != 0; }
// A priority outside 0..31 is clamped when a thread is linked on a run queue.
constexpr uint32_t ClampRunPriority(int32_t priority) {
  return priority < 0 ? 0u : priority > 31 ? 31u : static_cast<uint32_t>(priority);
}
// Slot of message i of a message queue.
constexpr uint32_t MessageSlot(uint32_t first, uint32_t index, uint32_t capacity) {
  return (first + index) % capacity;
}

// Field accessors.
inline uint32_t Word(uint32_t guestAddr) { return MemoryInline::Read32(guestAddr); }
inline void SetWord(uint32_t guestAddr, uint32_t value) { MemoryInline::Write32(guestAddr, value); }
inline int32_t SignedWord(uint32_t guestAddr) { return static_cast<int32_t>(Word(guestAddr)); }
inline void SetSignedWord(uint32_t guestAddr, int32_t value) { SetWord(guestAddr, static_cast<uint32_t>(value)); }
// A 64-bit field, high word first.
inline uint64_t DoubleWord(uint32_t guestAddr) {
  return (static_cast<uint64_t>(Word(guestAddr)) << 32) | Word(guestAddr + 4);
}
inline uint16_t Half(uint32_t guestAddr) { return MemoryInline::Read16(guestAddr); }
inline void SetHalf(uint32_t guestAddr, uint16_t value) { MemoryInline::Write16(guestAddr, value); }

inline uint16_t State(uint32_t thread) { return Half(thread + ThreadField::kState); }
inline void SetState(uint32_t thread, uint16_t state) { SetHalf(thread + ThreadField::kState, state); }
inline int32_t Suspend(uint32_t thread) { return SignedWord(thread + ThreadField::kSuspend); }
inline void SetSuspend(uint32_t thread, int32_t count) { SetSignedWord(thread + ThreadField::kSuspend, count); }
inline int32_t Priority(uint32_t thread) { return SignedWord(thread + ThreadField::kPriority); }
inline void SetPriority(uint32_t thread, int32_t priority) { SetSignedWord(thread + ThreadField::kPriority, priority); }
inline uint32_t Queue(uint32_t thread) { return Word(thread + ThreadField::kQueue); }
inline void SetQueue(uint32_t thread, uint32_t queue) { SetWord(thread + ThreadField::kQueue, queue); }
inline uint32_t Next(uint32_t thread) { return Word(thread + ThreadField::kNext); }
inline void SetNext(uint32_t thread, uint32_t next) { SetWord(thread + ThreadField::kNext, next); }
inline uint32_t Prev(uint32_t thread) { return Word(thread + ThreadField::kPrev); }
inline void SetPrev(uint32_t thread, uint32_t prev) { SetWord(thread + ThreadField::kPrev, prev); }
inline uint32_t QueueHead(uint32_t queue) { return Word(queue + kQueueHead); }
inline uint32_t QueueTail(uint32_t queue) { return Word(queue + kQueueTail); }

inline uint32_t CurrentThread() { return Word(kCurrentThread); }
inline void SetCurrentThread(uint32_t thread) { SetWord(kCurrentThread, thread); }
inline uint32_t CurrentContext() { return Word(kCurrentContext); }
inline int32_t RescheduleDisableCount() { return SignedWord(kRescheduleDisableCount); }
inline void SetRescheduleDisableCount(int32_t count) { SetSignedWord(kRescheduleDisableCount, count); }
inline int32_t RescheduleHint() { return SignedWord(kRescheduleHint); }
inline void SetRescheduleHint(int32_t hint) { SetSignedWord(kRescheduleHint, hint); }
inline uint32_t ReadyBitmap() { return Word(kReadyBitmap); }
inline void SetReadyBitmap(uint32_t bitmap) { SetWord(kReadyBitmap, bitmap); }

// Records checked once for a run of field accesses (see MemoryInline::PlainRecord): a thread with its context, a
// context alone, a thread queue, the low-memory globals from kCurrentContextPhysical to kCurrentThread (offsets from
// kCurrentContextPhysical), and the scheduler's from kRescheduleDisableCount to kReadyBitmap (offsets from
// kRescheduleDisableCount).
using MemoryInline::PlainRecord;
inline PlainRecord ThreadRecord(uint32_t thread) { return {thread, ThreadField::kSize}; }
inline PlainRecord ContextRecord(uint32_t context) { return {context, ContextField::kSize}; }
inline PlainRecord QueueRecord(uint32_t queue) { return {queue, kQueueTail + 4}; }
inline PlainRecord LowGlobals() { return {kCurrentContextPhysical, kCurrentThread + 4 - kCurrentContextPhysical}; }
inline PlainRecord SchedulerGlobals() { return {kRescheduleDisableCount, kReadyBitmap + 4 - kRescheduleDisableCount}; }
inline constexpr uint32_t kLowCurrentContextPhysical = 0;
inline constexpr uint32_t kLowCurrentContext = kCurrentContext - kCurrentContextPhysical;
inline constexpr uint32_t kLowFpuContext = kFpuContext - kCurrentContextPhysical;
inline constexpr uint32_t kLowCurrentThread = kCurrentThread - kCurrentContextPhysical;
inline constexpr uint32_t kSchedulerDisableCount = 0;
inline constexpr uint32_t kSchedulerHint = kRescheduleHint - kRescheduleDisableCount;
inline constexpr uint32_t kSchedulerReadyBitmap = kReadyBitmap - kRescheduleDisableCount;
}  // namespace GuestOs
