// Test stand-ins for the game's KPAD MotionPlus update and reset: they record what they were called with and
// what the work block's patched words held during the call, and write known output words or fault.
#include "support/motion_plus_routine.h"

#include "memory/memory.h"

namespace MotionPlusRoutine {
std::vector<Call> g_calls;
uint32_t g_resets = 0;
bool g_faults = false;
}  // namespace MotionPlusRoutine

void func_800CFCB0(CpuContext* ctx) {
  using namespace MotionPlusRoutine;
  const uint32_t block = Memory::Read32(ctx->r[13] - 15184) + 3504 * ctx->r[3];
  Call call{ctx->r[1], ctx->r[3], ctx->r[4], ctx->r[5], ctx->r[6], ctx->r[7], ctx->f[1].f64, {}};
  for (uint32_t i = 0; i < 3; ++i) call.patched[i] = Memory::Read32(block + 3488 + 4 * i);
  g_calls.push_back(call);
  if (g_faults) Memory::Read32(0x7F000000);
  for (uint32_t i = 0; i < 15; ++i) Memory::Write32(ctx->r[4] + 4 * i, kOutputBase + i);
}

void func_800CE180(CpuContext*) { ++MotionPlusRoutine::g_resets; }
