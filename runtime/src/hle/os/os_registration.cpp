// Registers the guest OS replacements at their guest addresses, in the order of the guest OS table.
#include "cpu/native_registration.h"
#include "cpu/static_init_order.h"
#include "cpu/translated_function_registry.h"
#include "hle/os/alarm_queue.h"
#include "hle/os/fatal_stops.h"
#include "hle/os/guest_context.h"
#include "hle/os/interrupts.h"
#include "hle/os/message_queues.h"
#include "hle/os/mutexes.h"
#include "hle/os/scheduler.h"
#include "hle/os/sleep_timers.h"
#include "hle/os/sleep_wakeup.h"
#include "hle/os/system_time.h"
#include "hle/os/thread_lifecycle.h"

namespace {
constexpr uint32_t kGuardFprs = kNonvolatileFprMaskBits;

#define REGISTER_OS_REPLACEMENT(address, function, mask) \
  TranslatedFunctionRegistry::Register(NativeRegistration<&function>(address, #function, mask))

struct OsReplacements {
  OsReplacements() {
    REGISTER_OS_REPLACEMENT(0x800451A0, OSSetAlarm_HLE_800451a0, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x80045210, OS__SetPeriodicAlarm_80045210, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x80100890, RFLiIsWorking_HLE_80100890, 0);
    REGISTER_OS_REPLACEMENT(0x80046BF0, OS__ClearContext_80046bf0, 0);
    REGISTER_OS_REPLACEMENT(0x800469B0, OS__SetCurrentContext_800469b0, 0);
    REGISTER_OS_REPLACEMENT(0x8004DCC0, OS__GetCurrentThread_8004dcc0_hle, 0);
    REGISTER_OS_REPLACEMENT(0x80046AA0, OS__LoadContext_80046aa0, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x800493A0, OSFatal_HLE_800493a0, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004AF10, OS__DisableInterrupts_8004af10, 0);
    REGISTER_OS_REPLACEMENT(0x8004AF30, OS__EnableInterrupts_8004af30, 0);
    REGISTER_OS_REPLACEMENT(0x8004AF50, OS__RestoreInterrupts_8004af50, 0);
    REGISTER_OS_REPLACEMENT(0x8004AFB0, OS____InterruptInit_8004afb0, 0);
    REGISTER_OS_REPLACEMENT(0x8004B080, SetInterruptMask_8004b080, 0);
    REGISTER_OS_REPLACEMENT(0x800449C0, OS__ExceptionInit_800449c0, 0);
    REGISTER_OS_REPLACEMENT(0x8004AF80, __OSSetInterruptHandler_8004af80_hle, 0);
    REGISTER_OS_REPLACEMENT(0x8004B360, __OSUnmaskInterrupts_8004b360_hle, 0);
    REGISTER_OS_REPLACEMENT(0x8004B2E0, OS____MaskInterrupts_8004b2e0, 0);
    REGISTER_OS_REPLACEMENT(0x8004B700, OS__InitMessageQueue_HLE_8004b700, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004B760, OS__SendMessage_HLE_8004b760, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004B830, OS__ReceiveMessage_HLE_8004b830, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8006C020, PPCHalt_8006C020, 0);
    REGISTER_OS_REPLACEMENT(0x80047150, OS__Panic_80047150_Cpu, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004CE50, OSResetSystem, 0);
    REGISTER_OS_REPLACEMENT(0x80052460, Exit_80052460, 0);
    REGISTER_OS_REPLACEMENT(0x8004E030, SelectThread_8004e030, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004EF10, OSWakeupThread_HLE_8004ef10, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004C1D0, OSLockMutex_HLE_8004c1d0, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004C2B0, OSUnlockMutex_HLE_8004c2b0, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004F180, OS__SleepTicks_HLE_8004f180, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004EE20, OSSleepThread_HLE_8004ee20, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004E2C0, OSCreateThread_HLE_8004e2c0, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004E530, OSExitThread_HLE_8004e530, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004E620, OSCancelThread_HLE_8004e620, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004E800, OSJoinThread_HLE_8004e800, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004E950, OSDetachThread_HLE_8004e950, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004EB08, OSSuspendThread_HLE_8004eb08, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004E9F0, OSResumeThread_HLE_8004e9f0, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004F230, OS__GetTime_HLE, kGuardFprs);
    REGISTER_OS_REPLACEMENT(0x8004F260, OS____GetSystemTime_8004f260, 0);
  }
};
#undef REGISTER_OS_REPLACEMENT

__attribute__((init_priority(BRACKENHOLD_INIT_RUNTIME_REGISTRATION))) OsReplacements g_osReplacements;
}  // namespace
