// game: small routines the entry exercises.
#include "cpu/indirect_dispatch.h"
#include "functions/functions.h"

// Demo_Add: r3 = r3 + r4.
void func_80006400(CpuContext* ctx) { ctx->r[3] = ctx->r[3] + ctx->r[4]; }

// Demo_TripleCallback: r3 = r3 * 3.
void func_80006480(CpuContext* ctx) { ctx->r[3] = ctx->r[3] * 3; }

// Demo_SelectCase: switch (r3) through a two-entry jump table; out-of-range values return 0.
void func_80006500(CpuContext* ctx) {
  uint32_t r3 = ctx->r[3];
  // cmplwi r3,1 ; bgt default
  if (r3 > 1) {
    ctx->r[3] = 0;
    return;
  }
  // slwi r0,r3,5 ; addis r12,r0,0x8000 ; addi r12,r12,0x6540 ; mtctr r12 ; bctr
  const uint32_t r12 = 0x80006540 + (r3 << 5);
  ctx->r[12] = r12;
  ctx->ctr = r12;
  InvokeIndirectJump(ctx->ctr, ctx);
}

// case 0: li r3,0x10 ; blr
void func_80006540(CpuContext* ctx) { ctx->r[3] = 0x10; }

// case 1: li r3,0x100 ; blr
void func_80006560(CpuContext* ctx) { ctx->r[3] = 0x100; }
