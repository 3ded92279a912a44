// The guest OS table: the OS replacements and the SI, EXI, IPC and Bluetooth-stack ones it also names, in order.
#include "hle/os/os_registration.h"

#include "cpu/native_registration.h"
#include "hle/bte/bte_stubs.h"
#include "hle/exi/exi_stubs.h"
#include "hle/ipc/ipc_stubs.h"
#include "hle/os/alarm_queue.h"
#include "hle/os/cache_operations.h"
#include "hle/os/fatal_stops.h"
#include "hle/os/guest_context.h"
#include "hle/os/hardware_stubs.h"
#include "hle/os/interrupts.h"
#include "hle/os/late_init.h"
#include "hle/os/message_queues.h"
#include "hle/os/mutexes.h"
#include "hle/os/os_report.h"
#include "hle/os/scheduler.h"
#include "hle/os/sleep_timers.h"
#include "hle/os/sleep_wakeup.h"
#include "hle/os/system_time.h"
#include "hle/os/thread_lifecycle.h"
#include "hle/si/si_stubs.h"

namespace OsHleInternal {
namespace {
// Gathers the native functions that stand in for guest routines into one list of records, each
// tying a guest address to a host function, its name and a mask. Nothing is registered here: a
// caller takes the list from OsReplacementTable and hands the records on. The first such call runs
// BuildTable, which forms its entries through the two macros below and through Mfhid2Binding for
// the one record that needs a different kind. Later calls get the same list. A new replacement
// needs its declaration included above and one entry in the table, with either 0 or this mask.
constexpr uint32_t kGuardFprs = kNonvolatileFprMaskBits;

// The function is a template argument, so it must be a declared function whose address is known at
// compile time, and #function turns the same token into the record's name, which keeps name and
// symbol in step. The entry for 0x8004B700, for example, gets the name
// "OS__InitMessageQueue_HLE_8004b700". The address argument alone decides where the record
// applies: the digits in a function's name are not compared with it, and some names, such as
// OSResetSystem, carry none.
#define OS_REPLACEMENT(address, function, mask) NativeRegistration<&function>(address, #function, mask)
// One host function serves several guest addresses, so these records share a name and only the
// address tells them apart; a search by name cannot single one out. No mask is passed, which
// leaves that value to NativeRegistration.
#define CACHE_MAINTENANCE_STUB(address) NativeRegistration<&Cache_Maintenance_Stub>(address, "Cache_Maintenance_Stub")

// The generated code binds PPCMfhid2 at build time; the registry knows it as a base translation served by the
// replacement itself, so any mod or native registration of the address wins over it.
TranslatedFunctionInfo Mfhid2Binding() {
  // The record is filled by position, not by field name, so a change to the field order of
  // TranslatedFunctionInfo has to be carried over here by hand; neighbouring integers such as the
  // two zeros and the mask could swap places without a compile error. The function is given twice,
  // once as an untyped pointer and once with its real type, and both must name the same function.
  // The kind at the end is what sets this record apart from the ones NativeRegistration makes.
  return {0x8006C0F0, "PPCMfhid2_HLE_8006c0f0", 0, 0, kGuardFprs,
          reinterpret_cast<const void*>(&PPCMfhid2_HLE_8006c0f0), &PPCMfhid2_HLE_8006c0f0, 1,
          TranslatedFunctionKind::kBase};
}

// The records come out exactly in the order written, which is not address order: 0x80100890 stands
// between 0x80045210 and 0x800460B0, so a reader of the list cannot use a binary search on it.
// Nothing here sorts the entries or looks for a repeated address. The braces build an initializer
// list from which the vector copies, so the record type has to stay copyable.
std::vector<TranslatedFunctionInfo> BuildTable() {
  return {
      OS_REPLACEMENT(0x800451A0, OSSetAlarm_HLE_800451a0, kGuardFprs),
      OS_REPLACEMENT(0x80045210, OS__SetPeriodicAlarm_80045210, kGuardFprs),
      OS_REPLACEMENT(0x80100890, RFLiIsWorking_HLE_80100890, 0),
      OS_REPLACEMENT(0x800460B0, DCInvalidateRange_800460b0, 0),
      OS_REPLACEMENT(0x800460E0, DCFlushRange_800460e0, 0),
      OS_REPLACEMENT(0x80046110, DCStoreRange_80046110, 0),
      OS_REPLACEMENT(0x80046140, DCFlushRangeNoSync_80046140, 0),
      OS_REPLACEMENT(0x80046170, DCStoreRangeNoSync_80046170, 0),
      CACHE_MAINTENANCE_STUB(0x80046090),
      OS_REPLACEMENT(0x800461A0, DCZeroRange_HLE_800461a0, kGuardFprs),
      CACHE_MAINTENANCE_STUB(0x800461D0),
      CACHE_MAINTENANCE_STUB(0x80046210),
      CACHE_MAINTENANCE_STUB(0x80046220),
      CACHE_MAINTENANCE_STUB(0x80046240),
      CACHE_MAINTENANCE_STUB(0x80046310),
      CACHE_MAINTENANCE_STUB(0x80046350),
      OS_REPLACEMENT(0x80046380, LCLoadBlocks_HLE_80046380, kGuardFprs),
      OS_REPLACEMENT(0x800463B0, LCStoreBlocks_HLE_800463b0, kGuardFprs),
      OS_REPLACEMENT(0x800463E0, LCStoreData_HLE_800463e0, kGuardFprs),
      OS_REPLACEMENT(0x80046480, LCQueueLength_HLE_80046480, kGuardFprs),
      OS_REPLACEMENT(0x80046490, LCQueueWait_HLE_80046490, kGuardFprs),
      CACHE_MAINTENANCE_STUB(0x80046600),
      OS_REPLACEMENT(0x80046BF0, OS__ClearContext_80046bf0, 0),
      OS_REPLACEMENT(0x800469B0, OS__SetCurrentContext_800469b0, 0),
      OS_REPLACEMENT(0x8004DCC0, OS__GetCurrentThread_8004dcc0_hle, 0),
      OS_REPLACEMENT(0x80046AA0, OS__LoadContext_80046aa0, kGuardFprs),
      OS_REPLACEMENT(0x8004DA20, OSInitAlarm_RecompModLateInit_8004da20, kGuardFprs),
      OS_REPLACEMENT(0x800493A0, OSFatal_HLE_800493a0, kGuardFprs),
      OS_REPLACEMENT(0x8006DD60, GKI_delay_HLE_8006dd60, kGuardFprs),
      OS_REPLACEMENT(0x80078014, BTM_IsDeviceUp_HLE_80078014, kGuardFprs),
      OS_REPLACEMENT(0x800A3E30, SIInit_800a3e30, 0),
      OS_REPLACEMENT(0x800A4780, HLE_SISetSamplingRate_800a4780, 0),
      OS_REPLACEMENT(0x8004C0C0, OS____InitMemoryProtection_8004c0c0, 0),
      OS_REPLACEMENT(0x80043B40, OS__GetConsoleType_80043b40, 0),
      OS_REPLACEMENT(0x8004CE20, OSGetResetCode_8004ce20, 0),
      OS_REPLACEMENT(0x8004FD70, __OSInitSTM_HLE_8004fd70, kGuardFprs),
      OS_REPLACEMENT(0x80044DB0, OS____PSInit_80044db0, 0),
      OS_REPLACEMENT(0x800065C0, __init_hardware_800065C0, 0),
      OS_REPLACEMENT(0x8006BFC0, PPCMfhid0_8006bfc0, 0),
      OS_REPLACEMENT(0x8006BFD0, PPCMthid0_8006bfd0, 0),
      OS_REPLACEMENT(0x8006C000, PPCMtdec_8006c000, 0),
      OS_REPLACEMENT(0x8006C010, PPCSync_8006c010, 0),
      OS_REPLACEMENT(0x8006C040, PPCMtmmcr0_8006c040, 0),
      OS_REPLACEMENT(0x8006C050, PPCMtmmcr1_8006c050, 0),
      OS_REPLACEMENT(0x8006C060, PPCMtpmc1_8006c060, 0),
      OS_REPLACEMENT(0x8006C070, PPCMtpmc2_8006c070, 0),
      OS_REPLACEMENT(0x8006C080, PPCMtpmc3_8006c080, 0),
      OS_REPLACEMENT(0x8006C090, PPCMtpmc4_8006c090, 0),
      Mfhid2Binding(),
      OS_REPLACEMENT(0x8006C100, PPCMthid2_8006c100, kGuardFprs),
      OS_REPLACEMENT(0x8006C110, PPCMfwpar_8006c110, 0),
      OS_REPLACEMENT(0x8006C120, PPCMtwpar_8006c120, 0),
      OS_REPLACEMENT(0x8006C130, PPCDisableSpeculation_8006c130, 0),
      OS_REPLACEMENT(0x8006C170, PPCMthid4_8006c170, 0),
      OS_REPLACEMENT(0x8004AF10, OS__DisableInterrupts_8004af10, 0),
      OS_REPLACEMENT(0x8004AF30, OS__EnableInterrupts_8004af30, 0),
      OS_REPLACEMENT(0x8004AF50, OS__RestoreInterrupts_8004af50, 0),
      OS_REPLACEMENT(0x8004AFB0, OS____InterruptInit_8004afb0, 0),
      OS_REPLACEMENT(0x8004B080, SetInterruptMask_8004b080, 0),
      OS_REPLACEMENT(0x800449C0, OS__ExceptionInit_800449c0, 0),
      OS_REPLACEMENT(0x8002F400, EXIInit_8002f400, 0),
      OS_REPLACEMENT(0x8004AF80, __OSSetInterruptHandler_8004af80_hle, 0),
      OS_REPLACEMENT(0x8004B360, __OSUnmaskInterrupts_8004b360_hle, 0),
      OS_REPLACEMENT(0x8004B2E0, OS____MaskInterrupts_8004b2e0, 0),
      OS_REPLACEMENT(0x8002EE20, EXISelect_8002ee20, 0),
      OS_REPLACEMENT(0x8002EF50, EXIDeselect_8002ef50, 0),
      OS_REPLACEMENT(0x8002E290, SetExiInterruptMask_8002e290, 0),
      OS_REPLACEMENT(0x8004FC80, OSSetPowerCallback_8004fc80, kGuardFprs),
      OS_REPLACEMENT(0x8002E380, EXIImm_8002e380, 0),
      OS_REPLACEMENT(0x8002E6B0, EXIDma_8002E6B0, 0),
      OS_REPLACEMENT(0x8002E7B0, EXISync_8002E7B0, 0),
      OS_REPLACEMENT(0x8002F6D0, EXIUnlock_8002F6D0, 0),
      OS_REPLACEMENT(0x8003A8D0, IPCWriteReg_8003A8D0, 0),
      OS_REPLACEMENT(0x8003A8C0, IPCReadReg_8003A8C0, 0),
      OS_REPLACEMENT(0x8003AD50, IPCCltInit_8003AD50, kGuardFprs),
      OS_REPLACEMENT(0x8004B700, OS__InitMessageQueue_HLE_8004b700, kGuardFprs),
      OS_REPLACEMENT(0x8004B760, OS__SendMessage_HLE_8004b760, kGuardFprs),
      OS_REPLACEMENT(0x8004B830, OS__ReceiveMessage_HLE_8004b830, kGuardFprs),
      OS_REPLACEMENT(0x80235FE8, OS__Report_80235fe8, kGuardFprs),
      OS_REPLACEMENT(0x8006C020, PPCHalt_8006C020, 0),
      OS_REPLACEMENT(0x80047150, OS__Panic_80047150_Cpu, kGuardFprs),
      OS_REPLACEMENT(0x8004CE50, OSResetSystem, 0),
      OS_REPLACEMENT(0x80052460, Exit_80052460, 0),
      OS_REPLACEMENT(0x8004E030, SelectThread_8004e030, kGuardFprs),
      OS_REPLACEMENT(0x8004EF10, OSWakeupThread_HLE_8004ef10, kGuardFprs),
      OS_REPLACEMENT(0x8004C1D0, OSLockMutex_HLE_8004c1d0, kGuardFprs),
      OS_REPLACEMENT(0x8004C2B0, OSUnlockMutex_HLE_8004c2b0, kGuardFprs),
      OS_REPLACEMENT(0x8004F180, OS__SleepTicks_HLE_8004f180, kGuardFprs),
      OS_REPLACEMENT(0x8004EE20, OSSleepThread_HLE_8004ee20, kGuardFprs),
      OS_REPLACEMENT(0x8004E2C0, OSCreateThread_HLE_8004e2c0, kGuardFprs),
      OS_REPLACEMENT(0x8004E530, OSExitThread_HLE_8004e530, kGuardFprs),
      OS_REPLACEMENT(0x8004E620, OSCancelThread_HLE_8004e620, kGuardFprs),
      OS_REPLACEMENT(0x8004E800, OSJoinThread_HLE_8004e800, kGuardFprs),
      OS_REPLACEMENT(0x8004E950, OSDetachThread_HLE_8004e950, kGuardFprs),
      OS_REPLACEMENT(0x8004EB08, OSSuspendThread_HLE_8004eb08, kGuardFprs),
      OS_REPLACEMENT(0x8004E9F0, OSResumeThread_HLE_8004e9f0, kGuardFprs),
      OS_REPLACEMENT(0x8004F230, OS__GetTime_HLE, kGuardFprs),
      OS_REPLACEMENT(0x8004F260, OS____GetSystemTime_8004f260, 0),
  };
}
#undef CACHE_MAINTENANCE_STUB
#undef OS_REPLACEMENT
}  // namespace

const std::vector<TranslatedFunctionInfo>& OsReplacementTable() {
  // A function-local static is built on the first call, so the list is ready even when the
  // initialiser of another source file asks for it before main; a vector at namespace scope might
  // not be constructed by then. The language also guarantees that concurrent first calls build it
  // once. The returned reference stays valid until static objects are destroyed at exit.
  static const std::vector<TranslatedFunctionInfo> table = BuildTable();
  return table;
}
}  // namespace OsHleInternal
