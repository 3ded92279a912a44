// The DSP task list in the game's records, the AX task set-up, the task callbacks and the microcode
// identification.
#include <bit>

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "hle/audio/ax_state.h"
#include "hle/audio/dsp_hle.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace AxDspHle {
// Maintains the game's DSP task records and list words, and calls back into the game. AddTask and
// InitForAXOut first let ConfigureFromTask identify the microcode, which selects the layouts used
// for command lists, and then link the task. AssertTask merely counts a callback as owed;
// ServiceDeferredCallbacks pays it later through the task in g_axTaskPtr. Task words live in guest
// memory, while the callback count and layouts sit in the AXWii state under its mutex.
uint32_t g_axTaskPtr = 0;

namespace {
constexpr uint32_t kMaxMicrocodeBytes = 0x10000;

struct MicrocodeLayouts {
  uint32_t hash;
  AXCommandLayout commandLayout;
  PBLayout pbLayout;
};
constexpr MicrocodeLayouts kKnownMicrocode[] = {
    {0x7699AF32, 3, 1}, {0xFA450138, 3, 1}, {0xD9C4BF34, 2, 2},
    {0xADBC06BD, 1, 2}, {0x347112BA, 1, 3}, {0x4CC52064, 1, 3},
};

// The AX library's task record: fixed words, then three halves from its small data.
void WriteAxTaskRecord(const CpuContext* ctx) {
  constexpr uint32_t t = kAxTaskRecord;
  Memory::Write32(t + kTaskState, 1);
  Memory::Write32(t + 0x04, 0);
  Memory::Write32(t + kTaskMicrocode, 0x806A1B60);
  Memory::Write32(t + 0x14, 0);
  Memory::Write32(t + 0x18, 0x8071E240);
  Memory::Write32(t + 0x1C, 0x40);
  Memory::Write32(t + 0x20, 0xCD2);
  Memory::Write32(t + 0x28, 0x800640D0);
  Memory::Write32(t + kTaskCallback, 0x800640E0);
  Memory::Write32(t + 0x30, 0x80064140);
  Memory::Write32(t + 0x34, 0x80064150);
  // The remaining fields come from small data addressed through r13, so without a context they
  // keep their previous contents, the microcode length included.
  if (ctx == nullptr) return;
  const uint32_t r13 = static_cast<uint32_t>(ctx->r[13]);
  // A 16-bit source widened to the record's 32-bit length field.
  Memory::Write32(t + kTaskMicrocodeLength, Memory::Read16(r13 - 0x7CAC));
  Memory::Write16(t + 0x24, Memory::Read16(r13 - 0x7CB0));
  Memory::Write16(t + 0x26, Memory::Read16(r13 - 0x7CAE));
}
}  // namespace

uint32_t ReadGuestU32OrZero(uint32_t guestAddr) {
  try {
    return Memory::Read32(guestAddr);
  } catch (const Memory::AccessViolation&) {
    return 0;
  }
}

void MarkDspInitialized() { Memory::TryWrite32(kDspInitializedWord, 1); }

// Leaves the initialized word alone, so Init can set that one first.
void ResetDspTaskGlobals() {
  for (uint32_t word : {kDspAssertedWord, kDspLastAssertedWord, kDspClearedWord, kDspLastTaskWord, kDspFirstTaskWord,
                        kDspCurrentTaskWord}) {
    Memory::TryWrite32(word, 0);
  }
}

uint32_t CheckInit() { return ReadGuestU32OrZero(kDspInitializedWord); }

void LinkSingleDspTask(uint32_t task) {
  if (task == 0) return;
  g_axTaskPtr = task;
  for (uint32_t word : {kDspLastTaskWord, kDspFirstTaskWord, kDspCurrentTaskWord}) Memory::TryWrite32(word, task);
  Memory::TryWrite32(task + kTaskNext, 0);
  Memory::TryWrite32(task + kTaskPrevious, 0);
}

// Repoints the current task without touching the list's links. The callback is counted last, so a
// faulting write to the task's state leaves none owed.
uint32_t AssertTask(uint32_t task) {
  if (task == 0) return 0;
  g_axTaskPtr = task;
  Memory::TryWrite32(kDspAssertedWord, 1);
  Memory::TryWrite32(kDspLastAssertedWord, task);
  Memory::TryWrite32(kDspCurrentTaskWord, task);
  Memory::Write32(task + kTaskState, 1);
  AXWii& state = Instance();
  std::lock_guard lock(state.mutex);
  ++state.pendingTaskCallbacks;
  return task;
}

uint32_t AddTask(uint32_t task) {
  if (task == 0) return 0;
  MarkDspInitialized();
  Instance().ConfigureFromTask(task);
  // With A in the list, adding B sets A's next to B, B's previous to A and the last word to B. The
  // first word stays A, so B is not asserted below.
  if (ReadGuestU32OrZero(kDspFirstTaskWord) != 0) {
    const uint32_t last = ReadGuestU32OrZero(kDspLastTaskWord);
    Memory::TryWrite32(last + kTaskNext, task);
    Memory::TryWrite32(task + kTaskNext, 0);
    Memory::TryWrite32(task + kTaskPrevious, last);
    Memory::TryWrite32(kDspLastTaskWord, task);
  } else {
    LinkSingleDspTask(task);
  }
  // Has to precede AssertTask, which sets the state of a first task to 1.
  Memory::TryWrite32(task + kTaskState, 0);
  Memory::TryWrite32(task + kTaskFlags, 1);
  if (ReadGuestU32OrZero(kDspFirstTaskWord) == task) AssertTask(task);
  return task;
}

void InitForAXOut(CpuContext* ctx) {
  // Comes first because it clears the list words and layouts that the steps below fill in. The
  // record must likewise be written before ConfigureFromTask, which reads the microcode address
  // and length from it.
  Init();
  g_axTaskPtr = kAxTaskRecord;
  WriteAxTaskRecord(ctx);
  Instance().ConfigureFromTask(kAxTaskRecord);
  LinkSingleDspTask(kAxTaskRecord);
  if (ctx == nullptr) return;
  const uint32_t r13 = static_cast<uint32_t>(ctx->r[13]);
  Memory::Write32(r13 - 0x3DA8, 1);
  Memory::Write32(r13 - 0x3DAC, 0);
}

uint32_t HashEctorGuest(uint32_t guestAddr, uint32_t length) {
  if (length == 0 || length > kMaxMicrocodeBytes || !Memory::Contains(guestAddr, length)) return 0;
  const uint8_t* bytes = Memory::GetPointer(guestAddr, length);
  uint32_t hash = 0;
  // For the bytes 01 02: 0 ^ 1 rotated gives 8, then 8 ^ 2 = 0x0A rotated gives 0x50.
  for (uint32_t i = 0; i < length; ++i) hash = std::rotl(hash ^ bytes[i], 3);
  return hash;
}

void AXWii::ConfigureFromTask(uint32_t task) {
  JoinMix();
  std::lock_guard lock(mutex);
  if (task == 0) return;
  const uint32_t hash =
      HashEctorGuest(ReadGuestU32OrZero(task + kTaskMicrocode), ReadGuestU32OrZero(task + kTaskMicrocodeLength));
  // 0 stands for no usable microcode and keeps the previous layouts.
  if (hash == 0) return;
  microcodeHash = hash;
  // Default for an unknown hash; pbLayout is then left as it was.
  commandLayout = 1;
  for (const MicrocodeLayouts& known : kKnownMicrocode) {
    if (known.hash == hash) {
      commandLayout = known.commandLayout;
      pbLayout = known.pbLayout;
    }
  }
}

void InvokeAxTaskCallback(uint32_t offset, bool passTask) {
  if (g_axTaskPtr == 0) return;
  const uint32_t callback = Memory::Read32(g_axTaskPtr + offset);
  if (callback == 0) return;
  CpuContext* ctx = OrPersistent(CurrentCpuContextOrNull());
  CpuContextScope scope(ctx);
  // r3 carries the first argument in the PowerPC calling convention.
  if (passTask) ctx->r[3] = g_axTaskPtr;
  InvokeIndirectCpu(callback, ctx);
}

void ServiceDeferredCallbacks() {
  AXWii& state = Instance();
  for (;;) {
    {
      std::lock_guard lock(state.mutex);
      if (state.pendingTaskCallbacks == 0) return;
      // Taken off before the call and outside it, since the callback may reach SendMailToDSP,
      // which locks the same mutex and can add another callback; the loop then serves that one
      // too.
      --state.pendingTaskCallbacks;
    }
    InvokeAxTaskCallback(kTaskCallback, false);
  }
}
}  // namespace AxDspHle
