// What the tests' stand-ins for the game's MotionPlus routines saw.
#pragma once

#include <cstdint>
#include <vector>

#include "cpu/cpu_context.h"

namespace MotionPlusRoutine {
struct Call {
  uint32_t r1, r3, r4, r5, r6, r7;
  double f1;
  uint32_t patched[3];  // the work block's words 3488, 3492, 3496 during the call
};
// Output word i is kOutputBase + i.
inline constexpr uint32_t kOutputBase = 0x3F000000;
extern std::vector<Call> g_calls;
extern uint32_t g_resets;
// While set, the update faults on an unmapped guest address after it recorded its call.
extern bool g_faults;
}  // namespace MotionPlusRoutine

void func_800CFCB0(CpuContext* ctx);
void func_800CE180(CpuContext* ctx);
