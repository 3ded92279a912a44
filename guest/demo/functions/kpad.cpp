// kpad: the KPAD library's MotionPlus switch, update and reset, as far as the demo's Wii Remote uses them.
#include "cpu/translated_code.h"
#include "functions/functions.h"

namespace {
// BSS: the MotionPlus work blocks of the four channels (3504 bytes each), found through -15184(r13); each keeps
// the summed angles at 0 and its count of updates at 3480.
constexpr uint32_t kWorkBlocks = 0x805E0000;
constexpr uint32_t kWorkBlockBytes = 3504;
constexpr uint32_t kUpdateCount = 3480;
// The MotionPlus mode byte of channel 0 in the KPAD per-channel records (1640 bytes apart).
constexpr uint32_t kModeByte = 0x8076AD71;
constexpr uint32_t kChannelRecordBytes = 1640;
// Counts per degree per second of the slow and fast gyro ranges, over 360 (turns); 8192 is zero.
constexpr double kSlowTurnsPerCount = 1.0 / (16.118518518518517 * 360.0);
constexpr double kFastTurnsPerCount = 1.0 / (3.6266666666666665 * 360.0);
constexpr uint32_t kSlowBits[3] = {0x4, 0x8, 0x2};
}  // namespace

// KPAD::UpdateMotionPlus(r3 = channel, r4 = output, r5 = mode, r6 = flags, r7 = input, f1 = seconds): turns the
// gyro counts of the raw record that the channel's work block points at into rates and summed angles (turns),
// keeps the angles in the work block, and writes rates, angles and a level direction matrix to the output.
void func_800CFCB0(CpuContext* ctx) {
  const uint32_t r3 = ctx->r[3], r4 = ctx->r[4], r13 = ctx->r[13];
  const double f1 = ctx->f[1].f64;
  // lwz r8,-15184(r13) ; mulli r9,r3,3504 ; add r8,r8,r9 ; lwz r10,3488(r8)
  const uint32_t r8 = PpcLoad<uint32_t>(r13 - 15184) + r3 * kWorkBlockBytes;
  const uint32_t r10 = PpcLoad<uint32_t>(r8 + 3488);
  // lbz r11,54(r10)
  const uint32_t r11 = PpcLoad<uint8_t>(r10 + 54);
  for (uint32_t axis = 0; axis < 3; ++axis) {
    // lhz r12,56(r10) ; subi r12,r12,8192 ; (fcfid ; fmul by the range scale) ; frsp
    const int32_t counts = static_cast<int32_t>(PpcLoad<uint16_t>(r10 + 56 + 2 * axis)) - 8192;
    const double scale = (r11 & kSlowBits[axis]) != 0 ? kSlowTurnsPerCount : kFastTurnsPerCount;
    const double rate = static_cast<float>(counts * scale);
    // lfs f2,0(r8) ; fmadds f2,f0,f1,f2 ; stfs f2,0(r8)
    const double angle = static_cast<float>(PpcLoadFloat32(r8 + 4 * axis) + static_cast<float>(rate * f1));
    PpcStoreFloat32Computed(r8 + 4 * axis, angle);
    PpcStoreFloat32Computed(r4 + 4 * axis, rate);
    PpcStoreFloat32Computed(r4 + 12 + 4 * axis, angle);
  }
  // lwz r9,3480(r8) ; addi r9,r9,1 ; stw r9,3480(r8)
  PpcStoreComputed<uint32_t>(r8 + kUpdateCount, PpcLoad<uint32_t>(r8 + kUpdateCount) + 1);
  // the direction rows: identity
  for (uint32_t row = 0; row < 3; ++row) {
    for (uint32_t column = 0; column < 3; ++column) {
      PpcStoreComputed<uint32_t>(r4 + 24 + 12 * row + 4 * column, row == column ? 0x3F800000u : 0u);
    }
  }
  ctx->r[3] = 0;
}

// KPAD::ResetMotionPlus(r3 = channel): clears the channel's summed angles and its update count.
void func_800CE180(CpuContext* ctx) {
  const uint32_t r3 = ctx->r[3], r13 = ctx->r[13];
  // lwz r8,-15184(r13) ; cmpwi r8,0 ; beqlr
  uint32_t r8 = PpcLoad<uint32_t>(r13 - 15184);
  if (r8 == 0) return;
  // mulli r9,r3,3504 ; add r8,r8,r9 ; li r0,0 ; stw r0,0(r8) ; stw r0,4(r8) ; stw r0,8(r8) ; stw r0,3480(r8)
  r8 += r3 * kWorkBlockBytes;
  for (uint32_t axis = 0; axis < 3; ++axis) PpcStoreComputed<uint32_t>(r8 + 4 * axis, 0);
  PpcStoreComputed<uint32_t>(r8 + kUpdateCount, 0);
  ctx->r[0] = 0;
  ctx->r[8] = r8;
}

// KPAD::EnableMotionPlus(r3 = channel, r4 = mode): points -15184(r13) at the work blocks on first use, switches the
// channel's MotionPlus on through WPADControlMpls (no callback), stores the mode byte and resets the channel.
void func_800CE0C0(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1) ; stw r31,12(r1) ; stw r30,8(r1) ; mr r31,r3 ; mr r30,r4
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  PpcStoreDirect<uint32_t>(r1 + 12, ctx->r[31]);
  PpcStoreDirect<uint32_t>(r1 + 8, ctx->r[30]);
  ctx->r[1] = r1;
  const uint32_t r31 = ctx->r[3], r30 = ctx->r[4];
  ctx->r[31] = r31;
  ctx->r[30] = r30;
  // lwz r5,-15184(r13) ; cmpwi r5,0 ; bne 1f ; lis r5,workBlocks@ha ; addi r5,r5,workBlocks@l ; stw r5,-15184(r13)
  if (PpcLoad<uint32_t>(ctx->r[13] - 15184) == 0) PpcStoreDirect<uint32_t>(ctx->r[13] - 15184, kWorkBlocks);
  // 1: li r5,0 ; bl WPADControlMpls
  ctx->r[5] = 0;
  ctx->lr = 0x800CE0F4;
  InvokeDirectCpu<0x800254C0>(ctx);
  // mulli r9,r31,1640 ; lis r8,0x8077 ; subi r8,r8,0x528F ; stbx r30,r8,r9
  PpcStoreComputed<uint8_t>(kModeByte + r31 * kChannelRecordBytes, static_cast<uint8_t>(r30));
  // mr r3,r31 ; bl KPAD::ResetMotionPlus
  ctx->r[3] = r31;
  ctx->lr = 0x800CE108;
  func_800CE180(ctx);
  // lwz r30,8(r1) ; lwz r31,12(r1) ; lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->r[30] = PpcLoad<uint32_t>(r1 + 8);
  ctx->r[31] = PpcLoad<uint32_t>(r1 + 12);
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}
