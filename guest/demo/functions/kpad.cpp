// kpad: the KPAD library's MotionPlus update, as far as the demo's Wii Remote uses it.
#include "cpu/translated_code.h"
#include "functions/functions.h"

namespace {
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
  const uint32_t r8 = PpcLoad<uint32_t>(r13 - 15184) + r3 * 3504;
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
  // the direction rows: identity
  for (uint32_t row = 0; row < 3; ++row) {
    for (uint32_t column = 0; column < 3; ++column) {
      PpcStoreComputed<uint32_t>(r4 + 24 + 12 * row + 4 * column, row == column ? 0x3F800000u : 0u);
    }
  }
  ctx->r[3] = 0;
}
