// OSCreateThread: the guest record, its first frame, its guest context and its host fiber.
#include "hle/os/thread_lifecycle.h"

#include <optional>
#include <utility>

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "hle/os/guest_fiber_manager.h"
#include "hle/os/interrupts.h"
#include "hle/os/os_log.h"
#include "hle/os/os_records.h"
#include "hle/os/thread_queues.h"

namespace {
using namespace GuestOs;
using Fiber::GuestFiberManager;

constexpr uint32_t kStackGuardWord = 0xDEADBABE;
constexpr uint32_t kDefaultHid2 = 0x10000000;

void WriteInitialFields(uint32_t thread, int32_t priority, uint32_t attributes) {
  SetState(thread, ThreadState::kReady);
  SetHalf(thread + ThreadField::kAttr, static_cast<uint16_t>(attributes & kThreadAttrDetached));
  SetSignedWord(thread + ThreadField::kBase, priority);
  SetPriority(thread, priority);
  SetSuspend(thread, 1);
  SetWord(thread + ThreadField::kVal, 0xFFFFFFFF);
  SetWord(thread + ThreadField::kMutex, 0);
  SetWord(thread + ThreadField::kJoinTail, 0);
  SetWord(thread + ThreadField::kJoinHead, 0);
  SetWord(thread + ThreadField::kMutexTail, 0);
  SetWord(thread + ThreadField::kMutexHead, 0);
}

void InitGuestContext(CpuContext* ctx, uint32_t thread, uint32_t entry, uint32_t stackPointer) {
  CpuContextScope scope(ctx);
  ctx->r[3] = thread;
  ctx->r[4] = entry;
  ctx->r[5] = stackPointer;
  InvokeIndirectCpu(kGuestInitContextAddress, ctx);
}
}  // namespace

extern "C" void OSCreateThread_HLE_8004e2c0(CpuContext* ctx) {
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  const auto priority = static_cast<int32_t>(ctx->r[8]);
  if (static_cast<uint32_t>(priority) >= 32) {
    OsLog("OSCreateThread: invalid priority {}", priority);
    ctx->r[3] = 0;
    return;
  }
  const uint32_t thread = ctx->r[3];
  const uint32_t entry = ctx->r[4];
  const uint32_t arg = ctx->r[5];
  const uint32_t stackTop = ctx->r[6];
  const uint32_t stackSize = ctx->r[7];
  const uint32_t attributes = ctx->r[9];

  if (GuestFiberManager::s_initialized && GuestFiberManager::CreateGuestFiber(thread, entry, arg, stackTop)) {
    if (Fiber::GuestFiber* record = GuestFiberManager::GetFiber(thread); record != nullptr) {
      record->savedContext.hid2 = ctx->hid2 != 0 ? ctx->hid2 : kDefaultHid2;
    }
  }

  std::optional<uint32_t> savedLevel;
  try {
    WriteInitialFields(thread, priority, attributes);
    const uint32_t stackPointer = (stackTop & ~7u) - 8;
    SetWord(stackPointer, 0);
    SetWord(stackPointer + 4, 0);
    InitGuestContext(ctx, thread, entry, stackPointer);
    SetWord(thread + ContextField::kLr, kGuestExitThreadAddress);
    SetWord(thread + ContextField::kGpr + 4 * 3, arg);
    SetWord(thread + ThreadField::kStackBase, stackTop);
    SetWord(thread + ThreadField::kStackEnd, stackTop - stackSize);
    SetWord(stackTop - stackSize, kStackGuardWord);
    SetSignedWord(thread + ThreadField::kError, 0);
    SetWord(thread + ThreadField::kSpecific, 0);
    SetWord(thread + ThreadField::kSpecific + 4, 0);
    savedLevel = OS__DisableInterrupts_8004af10();
    OsHleInternal::AppendThreadToList(thread);
    OS__RestoreInterrupts_8004af50(*std::exchange(savedLevel, std::nullopt));
  } catch (const Memory::AccessViolation& error) {
    LogMemoryError("os", "OSCreateThread", error);
    if (savedLevel) OS__RestoreInterrupts_8004af50(*savedLevel);
    ctx->r[3] = 0;
    return;
  }
  ctx->r[3] = 1;
}
