// ax: the AX library routines that the runtime's DSP replacements call back into.
#include "cpu/translated_code.h"
#include "functions/demo_support.h"
#include "functions/functions.h"

using namespace DemoSupport;

// __AXDSPDoneCallback: the DSP finished a command list; take its answers out of the mailbox.
void func_800640E0(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  // loop: bl DSPCheckMailFromDSP ; cmpwi r3,0 ; beq done ; bl DSPReadMailFromDSP ; b loop
  while (DspReadMail(ctx, 0x800640F4) != 0) {
  }
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}
