// The replaced guest scheduler: picks the most urgent ready thread, switches fibers, and idles the host while no
// guest thread is ready.
#pragma once

#include <cstdint>

struct CpuContext;

// Guest routine that stores the registers into the OSContext in r3 and returns 0 in r3.
inline constexpr uint32_t kGuestSaveContextAddress = 0x80046A20;

extern "C" {
// r3 = yield flag. Returns with r3 = 0 unless the call returns through a fiber switch.
void SelectThread_8004e030(CpuContext* ctx);
}

namespace OsHleInternal {
// Idles until a thread is ready, then makes the most urgent live one current and runs it: on its fiber when it has
// one (returning when the caller's fiber runs again), else through OSLoadContext. False when every candidate was dead.
bool RunNextReadyThread(uint32_t outgoing, CpuContext* ctx);
// Runs the guest's switch-thread callback, if any, with r3 = from and r4 = to (0: the processor idles).
void TryInvokeSwitchCallback(uint32_t from, uint32_t to, CpuContext* ctx);
}  // namespace OsHleInternal
