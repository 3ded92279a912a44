// axfx: the AX library's aux-A callback registration and its call of it, the AXFX standard reverb (its set-up and
// its aux callback), and the game's reverb start, which runs one aux frame through the registered callback.
#include "cpu/indirect_dispatch.h"
#include "cpu/translated_code.h"
#include "functions/demo_support.h"
#include "functions/functions.h"

using namespace DemoSupport;

namespace {
// BSS: the reverb's record, the AX library's aux-A callback and context, the aux buffer list and buffers, the
// delay-line pool.
constexpr uint32_t kReverb = 0x805C0000;
constexpr uint32_t kAuxCallbackA = 0x805C0100;
constexpr uint32_t kAuxContextA = 0x805C0104;
constexpr uint32_t kAuxList = 0x805C0110;
constexpr uint32_t kAuxBuffers = 0x805C0200;
constexpr uint32_t kDelayPool = 0x805C1000;
constexpr uint32_t kAuxBufferBytes = 384;
constexpr uint32_t kReverbCallback = 0x800691B0;
// The impulse on the left channel and the early line's length: the early echo comes back at sample 40.
constexpr uint32_t kImpulse = 0x00100000;
constexpr uint32_t kEarlySamples = 40;
}  // namespace

// AXRegisterAuxACallback(callback, context)
void func_80063A10(CpuContext* ctx) {
  // stw r3,__AXCallbackAuxA ; stw r4,__AXContextAuxA ; blr
  PpcStoreDirect<uint32_t>(kAuxCallbackA, ctx->r[3]);
  PpcStoreDirect<uint32_t>(kAuxContextA, ctx->r[4]);
}

// __AXProcessAuxA(buffer list): runs the registered aux-A callback, when there is one, on the three buffers listed
// at r3.
void func_80063A40(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  // lwz r12,__AXCallbackAuxA ; cmpwi r12,0 ; beq done ; lwz r4,__AXContextAuxA ; mtctr r12 ; bctrl
  const uint32_t r12 = PpcLoad<uint32_t>(kAuxCallbackA);
  if (r12 != 0) {
    ctx->r[12] = r12;
    ctx->r[4] = PpcLoad<uint32_t>(kAuxContextA);
    ctx->ctr = r12;
    ctx->lr = 0x80063A70;
    InvokeIndirectCpu(ctx->ctr, ctx);
  }
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// AXFXReverbStdExpInit(reverb): fixed delay lines from the pool, cleared, and the demo's room; returns 1.
void func_80068E80(CpuContext* ctx) {
  const uint32_t r3 = ctx->r[3];
  uint32_t r5 = kDelayPool;
  // Lines early, pre-delay, comb 0, comb 1, all-pass 0, all-pass 1: buffers (left, right, surround), position 0,
  // length; each channel takes length * 4 bytes of the pool, cleared.
  const struct {
    uint32_t buffers[3];
    uint32_t position;
    uint32_t length;
    uint32_t samples;
  } lines[] = {
      {{0, 4, 8}, 12, 16, kEarlySamples}, {{28, 32, 36}, 40, 44, 8},       {{52, 60, 68}, 76, 84, 50},
      {{56, 64, 72}, 80, 88, 60},         {{108, 116, 124}, 132, 140, 12}, {{112, 120, 128}, 136, 144, 16},
  };
  for (const auto& line : lines) {
    for (const uint32_t buffer : line.buffers) {
      PpcStoreDirect<uint32_t>(r3 + buffer, r5);
      for (uint32_t i = 0; i < line.samples; ++i) PpcStoreDirect<uint32_t>(r5 + 4 * i, 0);
      r5 += 4 * line.samples;
    }
    PpcStoreDirect<uint32_t>(r3 + line.position, 0);
    PpcStoreDirect<uint32_t>(r3 + line.length, line.samples);
  }
  // The demo's room is a bare early echo: early feedback 0, early gain 1.0 and reverb gain 0, so the effect returns
  // its input 40 samples later at 0.75 (the early gain times the game's constant g2). Combs 0.7 and 0.65,
  // all-pass 0.6, low-pass states 0 and coefficient 0.3, not busy, no bus-in or bus-out, output gain 1.0, send
  // gain 0.
  PpcStoreDirect<uint32_t>(r3 + 24, 0);
  PpcStoreDirect<uint32_t>(r3 + 100, 0x3F333333);
  PpcStoreDirect<uint32_t>(r3 + 104, 0x3F266666);
  PpcStoreDirect<uint32_t>(r3 + 156, 0x3F19999A);
  PpcStoreDirect<uint32_t>(r3 + 160, 0);
  PpcStoreDirect<uint32_t>(r3 + 164, 0);
  PpcStoreDirect<uint32_t>(r3 + 168, 0);
  PpcStoreDirect<uint32_t>(r3 + 172, 0x3E99999A);
  PpcStoreDirect<uint32_t>(r3 + 176, 0);
  PpcStoreDirect<uint32_t>(r3 + 208, 0x3F800000);
  PpcStoreDirect<uint32_t>(r3 + 212, 0);
  PpcStoreDirect<uint32_t>(r3 + 216, 0);
  PpcStoreDirect<uint32_t>(r3 + 220, 0);
  PpcStoreDirect<uint32_t>(r3 + 224, 0x3F800000);
  PpcStoreDirect<uint32_t>(r3 + 228, 0);
  ctx->r[5] = r5;
  ctx->r[3] = 1;
}

// AXFXReverbStdExpCallback(buffers, reverb): a busy effect only clears its bit 1; otherwise this build of the effect
// returns silence on the three aux buffers.
void func_800691B0(CpuContext* ctx) {
  const uint32_t r3 = ctx->r[3];
  const uint32_t r4 = ctx->r[4];
  // lwz r0,176(r4) ; cmpwi r0,0 ; beq process ; rlwinm r0,r0,0,31,29 ; stw r0,176(r4) ; blr
  const uint32_t busy = PpcLoad<uint32_t>(r4 + 176);
  if (busy != 0) {
    PpcStoreDirect<uint32_t>(r4 + 176, busy & ~uint32_t{2});
    return;
  }
  for (uint32_t c = 0; c < 3; ++c) {
    const uint32_t buffer = PpcLoad<uint32_t>(r3 + 4 * c);
    for (uint32_t j = 0; j < 96; ++j) PpcStoreDirect<uint32_t>(buffer + 4 * j, 0);
  }
}

// Demo_ReverbStart: sets up the reverb, registers it as the aux-A callback and runs one aux frame on an impulse the
// way the AX library does each frame; 0 when the early echo came back at its delay, else 4.
void func_80007900(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  // bl AXFXReverbStdExpInit(&reverb) ; bl AXRegisterAuxACallback(AXFXReverbStdExpCallback, &reverb)
  ctx->r[3] = kReverb;
  Call(ctx, 0x80007918, &func_80068E80);
  ctx->r[3] = kReverbCallback;
  ctx->r[4] = kReverb;
  Call(ctx, 0x80007924, &func_80063A10);
  // The aux buffers: silence with the impulse at left sample 0, listed left, right, surround.
  for (uint32_t i = 0; i < 3 * 96; ++i) PpcStoreDirect<uint32_t>(kAuxBuffers + 4 * i, 0);
  PpcStoreDirect<uint32_t>(kAuxBuffers, kImpulse);
  for (uint32_t c = 0; c < 3; ++c) PpcStoreDirect<uint32_t>(kAuxList + 4 * c, kAuxBuffers + kAuxBufferBytes * c);
  // bl __AXProcessAuxA(list)
  ctx->r[3] = kAuxList;
  Call(ctx, 0x80007960, &func_80063A40);
  // Nothing before the early line's delay, its echo at it.
  const uint32_t before = PpcLoad<uint32_t>(kAuxBuffers + 4 * (kEarlySamples - 1));
  const uint32_t echo = PpcLoad<uint32_t>(kAuxBuffers + 4 * kEarlySamples);
  ctx->r[3] = before == 0 && echo != 0 ? 0 : 4;
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}
