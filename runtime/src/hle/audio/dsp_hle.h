// The DSP library's task list and mailboxes and the AX library's DSP start-up, on the guest's own records.
#pragma once

#include <cstdint>

struct CpuContext;

namespace AxDspHle {
// The task most recently asserted, linked as the only task, or set up for AX; 0 until then. Guest thread only.
extern uint32_t g_axTaskPtr;

// Guest words of the DSP library.
inline constexpr uint32_t kDspInitializedWord = 0x806F4AF0;
inline constexpr uint32_t kDspAssertedWord = 0x806F4AF8;
inline constexpr uint32_t kDspLastAssertedWord = 0x806F4AFC;
inline constexpr uint32_t kDspClearedWord = 0x806F4B00;
inline constexpr uint32_t kDspLastTaskWord = 0x806F4B04;
inline constexpr uint32_t kDspFirstTaskWord = 0x806F4B08;
inline constexpr uint32_t kDspCurrentTaskWord = 0x806F4B0C;

// Offsets of a DSP task record.
inline constexpr uint32_t kTaskState = 0x00;
inline constexpr uint32_t kTaskFlags = 0x08;
inline constexpr uint32_t kTaskMicrocode = 0x0C;
inline constexpr uint32_t kTaskMicrocodeLength = 0x10;
inline constexpr uint32_t kTaskCallback = 0x2C;
inline constexpr uint32_t kTaskNext = 0x38;
inline constexpr uint32_t kTaskPrevious = 0x3C;

// The AX library's task record.
inline constexpr uint32_t kAxTaskRecord = 0x8071E1E0;

// Mails.
inline constexpr uint32_t kMailInitialized = 0xDCD10000;
inline constexpr uint32_t kMailListDone = 0xDCD10002;
inline constexpr uint32_t kMailOutputDone = 0xDCD10004;

// Resets the mailbox and task state; loads the coefficient table at the first call of the process (whose
// failure throws std::runtime_error, and is not retried).
void Init();
void InitAram();
uint32_t CheckInit();
// Both return the task, or 0 without any effect for 0.
uint32_t AddTask(uint32_t task);
uint32_t AssertTask(uint32_t task);
// Builds the AX task record and makes it the only task; `ctx` (its r13) may be null.
void InitForAXOut(CpuContext* ctx);
void SendMailToDSP(uint32_t mail);
uint32_t CheckMailToDSP();
uint32_t CheckMailFromDSP();
uint32_t ReadMailFromDSP();
// Runs the task callbacks owed to the guest, releasing the state mutex around each one.
void ServiceDeferredCallbacks();
void InvokeAxTaskCallback(uint32_t offset, bool passTask);
// Rotate-left-3 hash of the guest bytes; 0 for an empty, oversized (over 64 KiB) or unmapped range.
uint32_t HashEctorGuest(uint32_t guestAddr, uint32_t length);
void MarkDspInitialized();
void ResetDspTaskGlobals();
void LinkSingleDspTask(uint32_t task);
uint32_t ReadGuestU32OrZero(uint32_t guestAddr);
// Clears the mailbox state (the AI stop).
void Stop();
}  // namespace AxDspHle
