// crt: the static constructors of the demo's _ctors table. Each marks one bit of g_ctorMarks (_sdata).
#include "cpu/translated_code.h"
#include "functions/functions.h"

// __sinit_heap
void func_80007000(CpuContext* ctx) {
  // lis r4,g_ctorMarks@ha ; lwz r0,g_ctorMarks@l(r4) ; ori r0,r0,1 ; stw r0,g_ctorMarks@l(r4)
  const uint32_t r0 = PpcLoad<uint32_t>(0x8068CFE4) | 1;
  PpcStoreDirect<uint32_t>(0x8068CFE4, r0);
}

// __sinit_audio
void func_80007040(CpuContext* ctx) {
  // lis r4,g_ctorMarks@ha ; lwz r0,g_ctorMarks@l(r4) ; ori r0,r0,2 ; stw r0,g_ctorMarks@l(r4)
  const uint32_t r0 = PpcLoad<uint32_t>(0x8068CFE4) | 2;
  PpcStoreDirect<uint32_t>(0x8068CFE4, r0);
}

// __sinit_input
void func_80007080(CpuContext* ctx) {
  // lis r4,g_ctorMarks@ha ; lwz r0,g_ctorMarks@l(r4) ; ori r0,r0,4 ; stw r0,g_ctorMarks@l(r4)
  const uint32_t r0 = PpcLoad<uint32_t>(0x8068CFE4) | 4;
  PpcStoreDirect<uint32_t>(0x8068CFE4, r0);
}

// __sinit_debug: begins with a word the translator could not decode, emitted as a host trap.
void func_800070C0(CpuContext* ctx) {
  // .long 0x00000000
  __builtin_trap();
}
