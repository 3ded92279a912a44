// Scenario: a static constructor panics with a file, a line and a message. The run ends with the crash log
// "panic" and exit code 1.
#include "cpu/direct_calls.h"
#include "cpu/translated_code.h"
#include "one_constructor_guest.h"

namespace {
constexpr uint32_t kFile = 0x80500000;
constexpr uint32_t kMessage = 0x80500020;

void StoreText(uint32_t address, const char* text) {
  for (uint32_t i = 0;; ++i) {
    PpcStoreDirect<uint8_t>(address + i, static_cast<uint8_t>(text[i]));
    if (text[i] == '\0') return;
  }
}

// __sinit_panic: stores the texts, then lis r3,0x8050 ; li r4,42 ; addi r5,r3,0x20 ; bl OSPanic
void func_80006900(CpuContext* ctx) {
  StoreText(kFile, "heap.c");
  StoreText(kMessage, "heap corrupted");
  ctx->r[3] = kFile;
  ctx->r[4] = 42;
  ctx->r[5] = kMessage;
  ctx->lr = 0x80006940;
  InvokeDirectCpu<0x80047150>(ctx);
}

__attribute__((init_priority(StaticInitOrder::kGeneratedRegistration)))
ScenarioGuest::OneConstructorGuest<&func_80006900> g_guest;
}  // namespace
