// game: self-checks of the processor the demo's boot runs, one routine per kind of guest state.
#include "cpu/translated_code.h"
#include "functions/functions.h"

// Demo_CpuChecks: runs each check in its call form and returns the sum of their results in r3.
void func_80006600(CpuContext* ctx) {
  uint32_t r0, r1 = ctx->r[1], r3, r4;
  // stwu r1,-64(r1)
  PpcStoreDirect<uint32_t>(r1 - 64, r1);
  r1 -= 64;
  // mflr r0 ; stw r0,68(r1) ; stmw r24,32(r1)
  r0 = ctx->lr;
  uint32_t saved[8];
  std::memcpy(saved, &ctx->r[24], sizeof(saved));
  PpcStoreWordGroup(r1 + 32, saved, 8);
  PpcStoreDirect<uint32_t>(r1 + 68, r0);
  // lis r0,0x3FA0 ; stw r0,8(r1) ; lfs f1,8(r1) ; bl Demo_DoubleWithSavedF31
  r0 = 0x3FA00000;
  PpcStoreDirect<uint32_t>(r1 + 8, r0);
  ctx->f[1].f64 = PpcLoadFloat32(r1 + 8);
  ctx->r[0] = r0;
  ctx->r[1] = r1;
  DispatchKnownTranslatedCpuTargetStatic<0x80006700, 0x80000000, &func_80006700>(ctx);
  // stfs f1,8(r1) ; lhz r31,8(r1)
  PpcStoreDirect<uint32_t>(r1 + 8, MemoryInline::SingleStoreBits(ctx->f[1].f64));
  uint32_t r31 = PpcLoad<uint16_t>(r1 + 8);
  // li r3,300 ; bl Demo_ClampByte (statefree when the base translation still wins)
  r3 = 300;
  if (IsBaseTranslatedCpuTargetActive<0x80006740>()) {
    r3 = func_80006740_statefree(r3);
  } else {
    ctx->r[1] = r1;
    ctx->r[3] = r3;
    ctx->r[31] = r31;
    InvokeGatedFullStateCpu<0x80006740, &func_80006740>(ctx);
    r3 = ctx->r[3];
  }
  // li r4,0x100 ; bl Demo_Add (reached through the registry)
  r4 = 0x100;
  ctx->r[3] = r3;
  ctx->r[4] = r4;
  ctx->r[31] = r31;
  InvokeDirectCpu<0x80006400>(ctx);
  r3 = ctx->r[3];
  // add r31,r31,r3 ; bl Demo_QuantizeRoundTrip
  r31 += r3;
  ctx->r[31] = r31;
  func_80006780(ctx);
  r3 = ctx->r[3];
  // add r31,r31,r3 ; bl Demo_EnterFlushMode
  r31 += r3;
  ctx->r[31] = r31;
  func_800067C0(ctx);
  r3 = ctx->r[3];
  // add r31,r31,r3 ; bl Demo_AtomicCounter
  r31 += r3;
  ctx->r[31] = r31;
  func_80006800(ctx);
  r3 = ctx->r[3];
  // add r3,r31,r3 ; lmw r24,32(r1) ; lwz r0,68(r1) ; mtlr r0 ; addi r1,r1,64 ; blr
  r3 += r31;
  PpcLoadWordGroup(r1 + 32, saved, 8);
  r0 = PpcLoad<uint32_t>(r1 + 68);
  std::memcpy(&ctx->r[24], saved, sizeof(saved));
  ctx->lr = r0;
  ctx->r[0] = r0;
  ctx->r[1] = r1 + 64;
  ctx->r[3] = r3;
}

// Demo_DoubleWithSavedF31: f1 = f1 + f1 in single precision, using f31 as scratch kept on the stack.
void func_80006700(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  const uint32_t gqr0 = ctx->gqr[0];
  // stwu r1,-16(r1) ; psq_st f31,8(r1),0,0
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PPC_PsqStStackGeneric<0, 0>(gqr0, r1 + 8, ctx->f[31].f64);
  // fmr f31,f1 ; fadds f1,f31,f31
  const double f31 = ctx->f[1].f64;
  const double f1 = PPC_Fadds(f31, f31);
  // psq_l f31,8(r1),0,0 ; addi r1,r1,16 ; blr
  ctx->f[31].f64 = PPC_PsqLStackGeneric<0, 0>(gqr0, r1 + 8);
  ctx->f[1].f64 = f1;
  ctx->r[1] = r1 + 16;
}

// Demo_ClampByte: r3 = min(max(r3, 0), 255) as a signed word.
void func_80006740(CpuContext* ctx) { ctx->r[3] = func_80006740_statefree(ctx->r[3]); }

uint32_t func_80006740_statefree(uint32_t r3) {
  // cmpwi r3,0 ; bge 1f ; li r3,0 ; blr ; 1: cmpwi r3,255 ; blelr ; li r3,255 ; blr
  if (static_cast<int32_t>(r3) < 0) return 0;
  if (static_cast<int32_t>(r3) > 255) return 255;
  return r3;
}

// Demo_QuantizeRoundTrip: stores the float pair (2.5, 20.0) as bytes at scale 1 under GQR2 and loads it back;
// returns the stored halfword, plus 1 when the pair came back unchanged.
void func_80006780(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-32(r1) ; lis r0,0x4020 ; stw r0,8(r1) ; lis r0,0x41A0 ; stw r0,12(r1) ; psq_l f1,8(r1),0,0
  PpcStoreDirect<uint32_t>(r1 - 32, r1);
  r1 -= 32;
  PpcStoreDirect<uint32_t>(r1 + 8, 0x40200000);
  PpcStoreDirect<uint32_t>(r1 + 12, 0x41A00000);
  const double f1 = PPC_PsqLStackGeneric<0, 0>(ctx->gqr[0], r1 + 8);
  // lis r0,0x0104 ; ori r0,r0,0x0104 ; mtspr GQR2,r0
  const uint32_t r0 = 0x01040104;
  ctx->gqr[2] = r0;
  // psq_st f1,16(r1),0,2 ; psq_l f2,16(r1),0,2 ; lhz r3,16(r1)
  ctx->r[0] = r0;
  ctx->r[1] = r1;
  PPC_PsqStStackGeneric<0, 2>(ctx->gqr[2], r1 + 16, f1);
  const double f2 = PPC_PsqLStackGeneric<0, 2>(ctx->gqr[2], r1 + 16);
  uint32_t r3 = PpcLoad<uint16_t>(r1 + 16);
  // ps_sub f3,f2,f1 ; ps_cmpu0 cr0,f3,f0 (f0 = 0) ; bne 1f ; addi r3,r3,1 ; 1: addi r1,r1,32 ; blr
  const double f3 = PPC_PsSub(f2, f1);
  const double f0 = 0.0;
  const uint32_t cr0 = PpcCompareFloat(PsUnpack(f3).ps0, PsUnpack(f0).ps0);
  if (cr0 == 2 && PsUnpack(f3).ps1 == 0.0f) r3 += 1;
  ctx->f[0].f64 = f0;
  ctx->f[1].f64 = f1;
  ctx->f[2].f64 = f2;
  ctx->f[3].f64 = f3;
  ctx->cr = PpcSetCrField(ctx->cr, 0, cr0);
  ctx->r[1] = r1 + 32;
  ctx->r[3] = r3;
}

// Demo_EnterFlushMode: enters non-IEEE mode, shows that a tiny single difference flushes to zero, and puts
// the FPSCR back. Returns the FPSCR seen in NI mode, plus 0x10 when the difference was flushed.
void func_800067C0(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-32(r1) ; mffs f0 ; stfd f0,8(r1) ; mtfsb1 29
  PpcStoreDirect<uint32_t>(r1 - 32, r1);
  r1 -= 32;
  double f0 = PPC_Mffs();
  PpcStoreDirect<uint64_t>(r1 + 8, std::bit_cast<uint64_t>(f0));
  PPC_Mtfsb1(29);
  // lis r0,0x0100 ; stw r0,16(r1) ; lis r0,0x00C0 ; stw r0,20(r1) ; lfs f1,16(r1) ; lfs f2,20(r1) ; fsubs f1,f1,f2
  PpcStoreDirect<uint32_t>(r1 + 16, 0x01000000);
  PpcStoreDirect<uint32_t>(r1 + 20, 0x00C00000);
  const double f1 = PPC_Fsubs(PpcLoadFloat32(r1 + 16), PpcLoadFloat32(r1 + 20));
  // mffs f3 ; stfd f3,24(r1) ; lwz r3,28(r1)
  PpcStoreDirect<uint64_t>(r1 + 24, std::bit_cast<uint64_t>(PPC_Mffs()));
  uint32_t r3 = PpcLoad<uint32_t>(r1 + 28);
  // stfs f1,16(r1) ; lwz r4,16(r1) ; cmpwi r4,0 ; bne 1f ; ori r3,r3,0x10
  PpcStoreDirect<uint32_t>(r1 + 16, MemoryInline::SingleStoreBits(f1));
  const uint32_t r4 = PpcLoad<uint32_t>(r1 + 16);
  if (r4 == 0) r3 |= 0x10;
  // 1: lfd f0,8(r1) ; mtfsf 0xFF,f0 ; addi r1,r1,32 ; blr
  f0 = PpcLoadFloat64(r1 + 8);
  PPC_Mtfsf(0xFF, f0);
  ctx->f[0].f64 = f0;
  ctx->f[1].f64 = f1;
  ctx->r[1] = r1 + 32;
  ctx->r[3] = r3;
  ctx->r[4] = r4;
}

// Demo_AtomicCounter: increments a global counter with lwarx/stwcx., reads the time base twice, clears a
// cache block; returns counter + (time base did not go back) + the cleared word.
void func_80006800(CpuContext* ctx) {
  // lis r3,0x8050 ; ori r3,r3,0x0010
  const uint32_t r3 = 0x80500010;
  uint32_t r4;
  // 1: lwarx r4,0,r3 ; addi r4,r4,1 ; stwcx. r4,0,r3 ; bne- 1b
  do {
    r4 = PPC_Lwarx(r3) + 1;
  } while (PPC_Stwcx(r3, r4) == 0);
  // mftb r5 ; mftb r6 ; cmplw r6,r5 ; li r8,0 ; blt 2f ; li r8,1
  const uint32_t r5 = static_cast<uint32_t>(PPC_Mftb());
  const uint32_t r6 = static_cast<uint32_t>(PPC_Mftb());
  const uint32_t r8 = (r6 - r5) < 0x80000000u ? 1 : 0;  // the lower word may wrap between the two reads
  // 2: addi r9,r3,0x10 ; li r0,-1 ; stw r0,0(r9) ; stw r0,28(r9) ; dcbz 0,r9 ; lwz r10,28(r9)
  const uint32_t r9 = r3 + 0x10;
  PpcStoreComputed<uint32_t>(r9, 0xFFFFFFFF);
  PpcStoreComputed<uint32_t>(r9 + 28, 0xFFFFFFFF);
  memset_zero_32(r9 & ~31u);
  const uint32_t r10 = PpcLoad<uint32_t>(r9 + 28);
  // add r3,r4,r8 ; add r3,r3,r10 ; blr
  ctx->r[0] = 0xFFFFFFFF;
  ctx->r[3] = r4 + r8 + r10;
  ctx->r[4] = r4;
  ctx->r[5] = r5;
  ctx->r[6] = r6;
  ctx->r[8] = r8;
  ctx->r[9] = r9;
  ctx->r[10] = r10;
  ctx->cr = PpcSetCrField(ctx->cr, 0, 2 | ((ctx->xer & kXerSo) ? 1 : 0));
}
