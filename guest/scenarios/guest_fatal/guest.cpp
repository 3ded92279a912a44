// Scenario: a static constructor shows the OS fatal screen with a message. The run ends with the crash log
// "osfatal" and exit code 1.
#include "cpu/direct_calls.h"
#include "cpu/translated_code.h"
#include "one_constructor_guest.h"

namespace {
constexpr uint32_t kMessage = 0x80500000;
constexpr char kText[] = "The disc could not be read.";

// __sinit_fatal: stores the message, then li r3,-1 ; li r4,0 ; lis r5,0x8050 ; bl OSFatal
void func_80006900(CpuContext* ctx) {
  for (uint32_t i = 0; i < sizeof(kText); ++i) PpcStoreDirect<uint8_t>(kMessage + i, static_cast<uint8_t>(kText[i]));
  ctx->r[3] = 0xFFFFFFFF;
  ctx->r[4] = 0;
  ctx->r[5] = kMessage;
  ctx->lr = 0x80006940;
  InvokeDirectCpu<0x800493A0>(ctx);
}

__attribute__((init_priority(StaticInitOrder::kGeneratedRegistration)))
ScenarioGuest::OneConstructorGuest<&func_80006900> g_guest;
}  // namespace
