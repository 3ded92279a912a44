// The guest OS registration table: every row in order with its name, FPR mask and kind, each address once and
// each its registry's winner.
#include "hle/os/os_registration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "cpu/cpu_context.h"
#include "cpu/function_registry_table.h"
#include "guest_os_fixture.h"
#include "hle/os/hardware_stubs.h"

namespace {
// Compares the replacement table with a second list written out here, row by row, then registers
// it in an empty registry and looks up each address again. The last test runs a few of the entries
// on a filled register file. Comparison is by index, so adding, removing or moving a registration
// means making the same change in kRows and, if the number of rows changes, in the expected count
// as well.
struct Row {
  uint32_t guestAddr;
  const char* name;
  uint32_t fprMask;
};
// Bits 14 to 31 are set, one for each of f14 to f31, the floating-point registers that a callee
// must preserve under the usual PowerPC convention. Rows with 0 declare none.
constexpr uint32_t G = 0xFFFFC000;

// The rows in the order the registrations are made.
const Row kRows[] = {
    {0x800451A0, "OSSetAlarm_HLE_800451a0", G},
    {0x80045210, "OS__SetPeriodicAlarm_80045210", G},
    {0x80100890, "RFLiIsWorking_HLE_80100890", 0},
    {0x800460B0, "DCInvalidateRange_800460b0", 0},
    {0x800460E0, "DCFlushRange_800460e0", 0},
    {0x80046110, "DCStoreRange_80046110", 0},
    {0x80046140, "DCFlushRangeNoSync_80046140", 0},
    {0x80046170, "DCStoreRangeNoSync_80046170", 0},
    {0x80046090, "Cache_Maintenance_Stub", 0},
    {0x800461A0, "DCZeroRange_HLE_800461a0", G},
    {0x800461D0, "Cache_Maintenance_Stub", 0},
    {0x80046210, "Cache_Maintenance_Stub", 0},
    {0x80046220, "Cache_Maintenance_Stub", 0},
    {0x80046240, "Cache_Maintenance_Stub", 0},
    {0x80046310, "Cache_Maintenance_Stub", 0},
    {0x80046350, "Cache_Maintenance_Stub", 0},
    {0x80046380, "LCLoadBlocks_HLE_80046380", G},
    {0x800463B0, "LCStoreBlocks_HLE_800463b0", G},
    {0x800463E0, "LCStoreData_HLE_800463e0", G},
    {0x80046480, "LCQueueLength_HLE_80046480", G},
    {0x80046490, "LCQueueWait_HLE_80046490", G},
    {0x80046600, "Cache_Maintenance_Stub", 0},
    {0x80046BF0, "OS__ClearContext_80046bf0", 0},
    {0x800469B0, "OS__SetCurrentContext_800469b0", 0},
    {0x8004DCC0, "OS__GetCurrentThread_8004dcc0_hle", 0},
    {0x80046AA0, "OS__LoadContext_80046aa0", G},
    {0x8004DA20, "OSInitAlarm_RecompModLateInit_8004da20", G},
    {0x800493A0, "OSFatal_HLE_800493a0", G},
    {0x8006DD60, "GKI_delay_HLE_8006dd60", G},
    {0x80078014, "BTM_IsDeviceUp_HLE_80078014", G},
    {0x800A3E30, "SIInit_800a3e30", 0},
    {0x800A4780, "HLE_SISetSamplingRate_800a4780", 0},
    {0x8004C0C0, "OS____InitMemoryProtection_8004c0c0", 0},
    {0x80043B40, "OS__GetConsoleType_80043b40", 0},
    {0x8004CE20, "OSGetResetCode_8004ce20", 0},
    {0x8004FD70, "__OSInitSTM_HLE_8004fd70", G},
    {0x80044DB0, "OS____PSInit_80044db0", 0},
    {0x800065C0, "__init_hardware_800065C0", 0},
    {0x8006BFC0, "PPCMfhid0_8006bfc0", 0},
    {0x8006BFD0, "PPCMthid0_8006bfd0", 0},
    {0x8006C000, "PPCMtdec_8006c000", 0},
    {0x8006C010, "PPCSync_8006c010", 0},
    {0x8006C040, "PPCMtmmcr0_8006c040", 0},
    {0x8006C050, "PPCMtmmcr1_8006c050", 0},
    {0x8006C060, "PPCMtpmc1_8006c060", 0},
    {0x8006C070, "PPCMtpmc2_8006c070", 0},
    {0x8006C080, "PPCMtpmc3_8006c080", 0},
    {0x8006C090, "PPCMtpmc4_8006c090", 0},
    {0x8006C0F0, "PPCMfhid2_HLE_8006c0f0", G},
    {0x8006C100, "PPCMthid2_8006c100", G},
    {0x8006C110, "PPCMfwpar_8006c110", 0},
    {0x8006C120, "PPCMtwpar_8006c120", 0},
    {0x8006C130, "PPCDisableSpeculation_8006c130", 0},
    {0x8006C170, "PPCMthid4_8006c170", 0},
    {0x8004AF10, "OS__DisableInterrupts_8004af10", 0},
    {0x8004AF30, "OS__EnableInterrupts_8004af30", 0},
    {0x8004AF50, "OS__RestoreInterrupts_8004af50", 0},
    {0x8004AFB0, "OS____InterruptInit_8004afb0", 0},
    {0x8004B080, "SetInterruptMask_8004b080", 0},
    {0x800449C0, "OS__ExceptionInit_800449c0", 0},
    {0x8002F400, "EXIInit_8002f400", 0},
    {0x8004AF80, "__OSSetInterruptHandler_8004af80_hle", 0},
    {0x8004B360, "__OSUnmaskInterrupts_8004b360_hle", 0},
    {0x8004B2E0, "OS____MaskInterrupts_8004b2e0", 0},
    {0x8002EE20, "EXISelect_8002ee20", 0},
    {0x8002EF50, "EXIDeselect_8002ef50", 0},
    {0x8002E290, "SetExiInterruptMask_8002e290", 0},
    {0x8004FC80, "OSSetPowerCallback_8004fc80", G},
    {0x8002E380, "EXIImm_8002e380", 0},
    {0x8002E6B0, "EXIDma_8002E6B0", 0},
    {0x8002E7B0, "EXISync_8002E7B0", 0},
    {0x8002F6D0, "EXIUnlock_8002F6D0", 0},
    {0x8003A8D0, "IPCWriteReg_8003A8D0", 0},
    {0x8003A8C0, "IPCReadReg_8003A8C0", 0},
    {0x8003AD50, "IPCCltInit_8003AD50", G},
    {0x8004B700, "OS__InitMessageQueue_HLE_8004b700", G},
    {0x8004B760, "OS__SendMessage_HLE_8004b760", G},
    {0x8004B830, "OS__ReceiveMessage_HLE_8004b830", G},
    {0x80235FE8, "OS__Report_80235fe8", G},
    {0x8006C020, "PPCHalt_8006C020", 0},
    {0x80047150, "OS__Panic_80047150_Cpu", G},
    {0x8004CE50, "OSResetSystem", 0},
    {0x80052460, "Exit_80052460", 0},
    {0x8004E030, "SelectThread_8004e030", G},
    {0x8004EF10, "OSWakeupThread_HLE_8004ef10", G},
    {0x8004C1D0, "OSLockMutex_HLE_8004c1d0", G},
    {0x8004C2B0, "OSUnlockMutex_HLE_8004c2b0", G},
    {0x8004F180, "OS__SleepTicks_HLE_8004f180", G},
    {0x8004EE20, "OSSleepThread_HLE_8004ee20", G},
    {0x8004E2C0, "OSCreateThread_HLE_8004e2c0", G},
    {0x8004E530, "OSExitThread_HLE_8004e530", G},
    {0x8004E620, "OSCancelThread_HLE_8004e620", G},
    {0x8004E800, "OSJoinThread_HLE_8004e800", G},
    {0x8004E950, "OSDetachThread_HLE_8004e950", G},
    {0x8004EB08, "OSSuspendThread_HLE_8004eb08", G},
    {0x8004E9F0, "OSResumeThread_HLE_8004e9f0", G},
    {0x8004F230, "OS__GetTime_HLE", G},
    {0x8004F260, "OS____GetSystemTime_8004f260", 0},
};

// Compares the two lists in step, so one row missing in the middle would shift the ones after it;
// the size checks come first and stop the test before that produces a long run of misleading
// failures.
TEST(OsRegistrationTable, HoldsTheRowsInOrderWithTheirRecordValues) {
  const std::vector<TranslatedFunctionInfo>& table = OsHleInternal::OsReplacementTable();
  // This has to be an ASSERT: the loop runs to the table's size and indexes kRows with it, so a
  // longer table would read past the end of the array.
  ASSERT_EQ(table.size(), std::size(kRows));
  // The literal count also notices a row that was dropped from the table and from kRows together.
  ASSERT_EQ(table.size(), 98u);
  for (size_t i = 0; i < table.size(); ++i) {
    const TranslatedFunctionInfo& info = table[i];
    const Row& row = kRows[i];
    SCOPED_TRACE(row.name);
    // The number in the message counts from 1, so index 0 is reported as row 1.
    EXPECT_EQ(info.guestAddress, row.guestAddr) << "row " << i + 1;
    // The names are compared as text, since equal names in two lists need not share one pointer.
    EXPECT_STREQ(info.name, row.name);
    EXPECT_EQ(info.nonvolatileFprMask, row.fprMask);
    // Tie key and priority are 0 in all rows, so no row claims precedence over another through
    // these fields.
    EXPECT_EQ(info.tieKey, 0u);
    EXPECT_EQ(info.priority, 0u);
    EXPECT_EQ(info.rawDispatch, 1u);
    EXPECT_NE(info.entry, nullptr);
    EXPECT_NE(info.hostFunction, nullptr);
    // The row at 0x8006C0F0 is the one expected to be kBase; the others must be kNative.
    const bool binding = row.guestAddr == 0x8006C0F0;
    EXPECT_EQ(info.kind, binding ? TranslatedFunctionKind::kBase : TranslatedFunctionKind::kNative);
  }
}

// Registers the rows in table order, finalizes once and then looks up each address. A duplicate
// address is reported in the first loop, before the registry has to choose between two entries.
TEST(OsRegistrationTable, ServesEachAddressOnceAndWinsInAFreshRegistry) {
  // The registry is local and starts empty, so registrations made elsewhere in the program cannot
  // influence which entry wins.
  FunctionRegistryTable registry;
  std::set<uint32_t> addresses;
  std::set<const void*> stubEntries;
  for (const TranslatedFunctionInfo& info : OsHleInternal::OsReplacementTable()) {
    // insert reports false in its second member when the address is already in the set, which is
    // how a repeated row is found.
    EXPECT_TRUE(addresses.insert(info.guestAddress).second) << std::hex << info.guestAddress;
    registry.Register(info);
    // Entry pointers go into a set, so rows that share one adapter add a single element however
    // many there are.
    if (std::string(info.name) == "Cache_Maintenance_Stub") stubEntries.insert(reinterpret_cast<const void*>(info.entry));
  }
  registry.Finalize();
  for (const TranslatedFunctionInfo& info : OsHleInternal::OsReplacementTable()) {
    const TranslatedFunctionInfo* winner = registry.FindByAddress(info.guestAddress);
    // The ASSERT ends the test on a failed lookup, because the next line reads through the
    // pointer.
    ASSERT_NE(winner, nullptr) << std::hex << info.guestAddress;
    EXPECT_STREQ(winner->name, info.name);
  }
  // A size of 0 would mean that no row carries the name any more, and more than 1 that some
  // address has an adapter of its own.
  EXPECT_EQ(stubEntries.size(), 1u) << "the eight maintenance addresses share one adapter";
}

// PPCMfhid2 takes the context pointer itself, so it can serve as the entry without an adapter that
// moves arguments and results. Both pointers in its row must therefore be the address of that one
// function.
TEST(OsRegistrationTable, ThePpcMfhid2BindingIsItsOwnRawEntry) {
  for (const TranslatedFunctionInfo& info : OsHleInternal::OsReplacementTable()) {
    // The row comparison above already requires this address to be in the table, so the loop just
    // has to find it and check its pointers.
    if (info.guestAddress != 0x8006C0F0) continue;
    EXPECT_EQ(reinterpret_cast<const void*>(info.entry), reinterpret_cast<const void*>(&PPCMfhid2_HLE_8006c0f0));
    EXPECT_EQ(info.hostFunction, reinterpret_cast<const void*>(&PPCMfhid2_HLE_8006c0f0));
  }
}

using OsRegistrationCalls = GuestOsTest;

// Runs entries whose functions give the guest no result and requires r0 to r31 to come back
// unchanged. A stray write to r3 would look like a return value to the guest.
TEST_F(OsRegistrationCalls, MaintenanceStubsAndPlainVoidStubsLeaveTheRegistersAlone) {
  for (const TranslatedFunctionInfo& info : OsHleInternal::OsReplacementTable()) {
    const std::string name = info.name;
    // A function with a result has to change r3, so the whole-register comparison is limited to
    // these names.
    if (name != "Cache_Maintenance_Stub" && name != "PPCSync_8006c010" && name != "SetExiInterruptMask_8002e290") {
      continue;
    }
    // Each register gets its own value, r3 for instance 0x1003, so an overwritten register or two
    // swapped ones can be told apart from untouched ones.
    for (uint32_t i = 0; i < 32; ++i) ctx_.r[i] = 0x1000 + i;
    // r1 is the stack pointer by PowerPC convention, so it gets a real stack address in place of
    // the filler 0x1001 in case an entry uses the stack.
    ctx_.r[1] = kStackTop;
    // The copy is taken after r1 is set and before the call, so a difference can come from the
    // entry alone.
    const CpuContext before = ctx_;
    info.entry(&ctx_);
    // Just the general registers are compared; changes elsewhere in the context do not count here.
    EXPECT_EQ(std::memcmp(before.r, ctx_.r, sizeof(ctx_.r)), 0) << std::hex << info.guestAddress;
  }
}
}  // namespace
