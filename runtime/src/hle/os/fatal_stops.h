// The guest's ways out: OSFatal, OSPanic, PPCHalt, exit and OSResetSystem, each an orderly end of the process
// with its crash log, popup and exit code. None of them returns.
#pragma once

#include <cstdint>
#include <string>

struct CpuContext;

namespace OsHleInternal {
// "<null>" for 0; the bytes up to the first NUL, at most 4096, then "<unterminated>" when no NUL came;
// "<invalid_guest_ptr>" when a byte cannot be read.
std::string ReadGuestCStringLimited(uint32_t guestAddr);
// Empty for 0; the bytes up to the first NUL, at most 512; "<invalid_guest_ptr>" when a byte cannot be read.
std::string ReadGuestStringSafe(uint32_t guestAddr);

inline constexpr int kMaxResetWorkerStops = 4;
// The host threads that use guest memory (the hang watchdog; later the mix worker, pumps and pools), each stopped
// and joined by its entry. OSResetSystem calls them in order before it resets memory; the first null ends the
// list. Start-up installs the runtime's; none before it.
struct ResetWorkerStops {
  void (*stop[kMaxResetWorkerStops])();
};
void InstallResetWorkerStops(const ResetWorkerStops& stops);
}  // namespace OsHleInternal

extern "C" {
// r3 foreground and r4 background colour words (only printed), r5 = the message.
[[noreturn]] void OSFatal_HLE_800493a0(CpuContext* ctx);
// r3 = source file name, r4 = line, r5 = message (shown as read, unformatted).
[[noreturn]] void OS__Panic_80047150_Cpu(CpuContext* ctx);
[[noreturn]] void PPCHalt_8006C020();
// Status 0 ends quietly with 0; any other status is reported and becomes the exit code.
[[noreturn]] void Exit_80052460(int32_t status);
// A console reset: the worker threads stop, guest memory is dropped and the process ends with 0, without a report.
[[noreturn]] void OSResetSystem();
// Guest entry points the translated program lacks; reaching one prints its line and aborts.
[[noreturn]] void func_801D8D30();
[[noreturn]] void func_801D9E94();
[[noreturn]] void func_8055531C();
}
