// Guest-side completion of DVD reads.
#include "hle/dvd/dvd_guest_transfer.h"

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "cpu/translated_function_registry.h"
#include "hle/os/interrupts.h"
#include "memory/guest_ram_writes.h"
#include "memory/memory.h"

// Carries finished host reads over to the guest: first the bytes, then the callback. The copy is
// announced before the first store and notified after the last, over the same range, and `bytes`
// must hold at least byteCount bytes.
void CopyToGuestAsDma(uint32_t dst, const std::vector<uint8_t>& bytes, uint64_t byteCount) {
  GxAnnounceGuestRamDmaWrite(dst, static_cast<uint32_t>(byteCount));
  for (uint64_t i = 0; i < byteCount; ++i) MemoryInline::Write8(dst + static_cast<uint32_t>(i), bytes[i]);
  GxNotifyGuestRamDmaWrite(dst, static_cast<uint32_t>(byteCount));
}

void CallGuestCallback(uint32_t callback, uint32_t r3, std::optional<uint32_t> r4) {
  if (callback == 0 || TranslatedFunctionRegistry::FindByAddressPtrSlow(callback) == nullptr) return;
  GuestInterruptCallbackContext scratch;
  DeferredGuestCallbackBracket bracket;
  CpuContext* ctx = scratch.context();
  ctx->r[3] = r3;
  // Without r4, the register keeps what the scratch context already held.
  if (r4) ctx->r[4] = *r4;
  InvokeIndirectCpu(callback, ctx);
}
