// os: the SDK routines the runtime's OS replacements call back into, and the thread set-up of the boot.
#include "cpu/translated_code.h"
#include "functions/functions.h"

// OS::SaveContext: stores the registers into the OSContext at r3; returns 0 (the saving return).
void func_80046A20(CpuContext* ctx) {
  const uint32_t r3 = ctx->r[3];
  // stw r0..r31,0(r3)..124(r3) (r3 itself as saved: the context)
  for (uint32_t i = 0; i < 32; ++i) PpcStoreComputed<uint32_t>(r3 + 4 * i, ctx->r[i]);
  // mfcr r0 ; stw r0,128(r3) ; mflr r0 ; stw r0,132(r3) ; stw r0,408(r3) (srr0: resume after the call)
  PpcStoreComputed<uint32_t>(r3 + 128, ctx->cr);
  PpcStoreComputed<uint32_t>(r3 + 132, ctx->lr);
  PpcStoreComputed<uint32_t>(r3 + 408, ctx->lr);
  // mfctr r0 ; stw r0,136(r3) ; mfxer r0 ; stw r0,140(r3)
  PpcStoreComputed<uint32_t>(r3 + 136, ctx->ctr);
  PpcStoreComputed<uint32_t>(r3 + 140, ctx->xer);
  // li r3,0 ; blr
  ctx->r[0] = ctx->xer;
  ctx->r[3] = 0;
}

// OS::InitContext: prepares the OSContext at r3 for a start at r4 on the stack r5, with the caller's r2 and r13.
void func_80046C20(CpuContext* ctx) {
  const uint32_t r3 = ctx->r[3], r4 = ctx->r[4], r5 = ctx->r[5];
  // stw r4,408(r3) ; stw r5,4(r3) ; li r11,0 ; ori r11,r11,0x9032 ; stw r11,412(r3)
  PpcStoreComputed<uint32_t>(r3 + 408, r4);
  PpcStoreComputed<uint32_t>(r3 + 4, r5);
  const uint32_t r11 = 0x9032;
  PpcStoreComputed<uint32_t>(r3 + 412, r11);
  // stw r2,8(r3) ; stw r13,52(r3) ; li r0,0 ; stw r0,128(r3) ; stw r0,140(r3) ; sth r0,418(r3)
  PpcStoreComputed<uint32_t>(r3 + 8, ctx->r[2]);
  PpcStoreComputed<uint32_t>(r3 + 52, ctx->r[13]);
  PpcStoreComputed<uint32_t>(r3 + 128, 0);
  PpcStoreComputed<uint32_t>(r3 + 140, 0);
  PpcStoreComputed<uint16_t>(r3 + 418, 0);
  // blr
  ctx->r[0] = 0;
  ctx->r[11] = r11;
}

// DefaultSwitchThreadCallback: nothing to do.
void func_8004D9A0(CpuContext*) {}

// __OSThreadInit: the boot thread becomes the running default thread; the run queues start empty.
void func_8004DA20(CpuContext* ctx) {
  constexpr uint32_t kDefaultThread = 0x8070DED8;
  uint32_t r1 = ctx->r[1];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1)
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  const uint32_t r0 = ctx->lr;
  PpcStoreDirect<uint32_t>(r1 + 20, r0);
  // li r4,2 ; sth r4,0x2C8(r31) ; li r4,1 ; sth r4,0x2CA(r31) ; li r4,16 ; stw r4,0x2D0(r31) ; stw r4,0x2D4(r31)
  const uint32_t r31 = kDefaultThread;
  PpcStoreDirect<uint16_t>(r31 + 0x2C8, 2);
  PpcStoreDirect<uint16_t>(r31 + 0x2CA, 1);
  PpcStoreDirect<uint32_t>(r31 + 0x2D0, 16);
  PpcStoreDirect<uint32_t>(r31 + 0x2D4, 16);
  // li r4,0 ; stw r4,0x2CC(r31) ; li r4,-1 ; stw r4,0x2D8(r31) ; li r4,0 ; stw r4 to queue, links, mutex fields
  PpcStoreDirect<uint32_t>(r31 + 0x2CC, 0);
  PpcStoreDirect<uint32_t>(r31 + 0x2D8, 0xFFFFFFFF);
  for (uint32_t offset = 0x2DC; offset <= 0x2F8; offset += 4) PpcStoreDirect<uint32_t>(r31 + offset, 0);
  // stw r31,0xE4(0x80000000) (current thread)
  PpcStoreDirect<uint32_t>(0x800000E4, r31);
  // mr r3,r31 ; bl OSClearContext ; mr r3,r31 ; bl OSSetCurrentContext
  ctx->r[1] = r1;
  ctx->r[3] = r31;
  ctx->lr = 0x8004DA88;
  InvokeDirectCpu<0x80046BF0>(ctx);
  ctx->r[3] = r31;
  ctx->lr = 0x8004DA90;
  InvokeDirectCpu<0x800469B0>(ctx);
  // active-thread list = { default thread }
  PpcStoreDirect<uint32_t>(0x800000DC, r31);
  PpcStoreDirect<uint32_t>(0x800000E0, r31);
  PpcStoreDirect<uint32_t>(r31 + 0x2FC, 0);
  PpcStoreDirect<uint32_t>(r31 + 0x300, 0);
  // run queues, ready bitmap, reschedule hint and disable count cleared
  for (uint32_t q = 0x8070E1F0; q < 0x8070E2F0; q += 4) PpcStoreDirect<uint32_t>(q, 0);
  PpcStoreDirect<uint32_t>(0x806F4788, 0);
  PpcStoreDirect<uint32_t>(0x806F4784, 0);
  PpcStoreDirect<uint32_t>(0x806F4780, 0);
  // lis r4,0x8005 ; subi r4,r4,0x2660 ; stw r4,-0x7E68(r13) (switch callback = DefaultSwitchThreadCallback)
  PpcStoreDirect<uint32_t>(0x806F0958, 0x8004D9A0);
  // lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
  ctx->r[31] = r31;
}

// InsertAlarm(alarm, fire, handler): a periodic alarm's fire time is its first period boundary after now; the record
// goes behind every alarm due no later.
void func_80044F50(CpuContext* ctx) {
  const uint32_t alarm = ctx->r[3];
  const uint32_t handler = ctx->r[7];
  auto fire = static_cast<int64_t>((uint64_t{ctx->r[5]} << 32) | ctx->r[6]);
  const auto period = static_cast<int64_t>((uint64_t{PpcLoad<uint32_t>(alarm + 0x18)} << 32) |
                                           PpcLoad<uint32_t>(alarm + 0x1C));
  if (period != 0) {
    const auto start = static_cast<int64_t>((uint64_t{PpcLoad<uint32_t>(alarm + 0x20)} << 32) |
                                            PpcLoad<uint32_t>(alarm + 0x24));
    // bl __OSGetSystemTime
    ctx->lr = 0x80044F90;
    InvokeDirectCpu<0x8004F260>(ctx);
    const auto now = static_cast<int64_t>((uint64_t{ctx->r[3]} << 32) | ctx->r[4]);
    fire = now < start ? start : start + ((now - start) / period + 1) * period;
  }
  PpcStoreComputed<uint32_t>(alarm + 0x0, handler);
  PpcStoreComputed<uint32_t>(alarm + 0x8, static_cast<uint32_t>(static_cast<uint64_t>(fire) >> 32));
  PpcStoreComputed<uint32_t>(alarm + 0xC, static_cast<uint32_t>(fire));
  // walk the queue at -0x40C0(r13) for the first alarm due later
  uint32_t previous = 0;
  uint32_t next = PpcLoad<uint32_t>(0x806F4700);
  while (next != 0) {
    const auto nextFire = static_cast<int64_t>((uint64_t{PpcLoad<uint32_t>(next + 0x8)} << 32) |
                                               PpcLoad<uint32_t>(next + 0xC));
    if (nextFire > fire) break;
    previous = next;
    next = PpcLoad<uint32_t>(next + 0x14);
  }
  PpcStoreComputed<uint32_t>(alarm + 0x10, previous);
  PpcStoreComputed<uint32_t>(alarm + 0x14, next);
  PpcStoreComputed<uint32_t>(previous != 0 ? previous + 0x14 : 0x806F4700, alarm);
  PpcStoreComputed<uint32_t>(next != 0 ? next + 0x10 : 0x806F4704, alarm);
}

// OS::__TimeToSystemTime(time): adds the system-time offset at 0x800030D8.
void func_8004F2D0(CpuContext* ctx) {
  const uint64_t offset = (uint64_t{PpcLoad<uint32_t>(0x800030D8)} << 32) | PpcLoad<uint32_t>(0x800030DC);
  const uint64_t system = ((uint64_t{ctx->r[3]} << 32) | ctx->r[4]) + offset;
  ctx->r[3] = static_cast<uint32_t>(system >> 32);
  ctx->r[4] = static_cast<uint32_t>(system);
}
