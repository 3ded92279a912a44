// game: sound. The OS audio start, the AX library's DSP start and the reverb's start, then an AI DMA loop over two
// 5 ms buffers whose callback writes the tone into the next buffer and queues it; stopped after the video loop.
#include "cpu/translated_code.h"
#include "functions/demo_support.h"
#include "functions/functions.h"

using namespace DemoSupport;

namespace {
// BSS: the two DMA buffers, the callback's block count and the status text.
constexpr uint32_t kDmaBuffers = 0x80590000;
constexpr uint32_t kBlockBytes = 640;
constexpr uint32_t kBlocksPlayed = 0x80590800;
constexpr uint32_t kAudioDone = 0x80590810;
// The first mail of an initialised DSP.
constexpr uint32_t kDspInitMail = 0xDCD10000;
// Fewer blocks than this over the video loop's half second means the time step did not run.
constexpr uint32_t kMinimumBlocks = 8;
}  // namespace

// Demo_AudioStart: returns 0 when the DSP answered its start-up and the reverb's first frame was right; else bit 0
// for the DSP, bit 2 for the reverb.
void func_80007300(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1)
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  // bl OSInitAudioSystem ; bl __AXOutInitDSP ; bl DSPCheckMailFromDSP / DSPReadMailFromDSP
  OsInitAudioSystem(ctx, 0x80007318);
  AxOutInitDsp(ctx, 0x8000731C);
  const uint32_t mail = DspReadMail(ctx, 0x80007320);
  // bl Demo_ReverbStart (0 when the reverb's first frame came back as expected)
  Call(ctx, 0x80007324, &func_80007900);
  const uint32_t reverb = ctx->r[3];
  // bl AIInit(0) ; li r0,0 ; stw r0,blocksPlayed ; bl Demo_WriteTone(buffer 0)
  AiInit(ctx, 0, 0x80007330);
  PpcStoreDirect<uint32_t>(kBlocksPlayed, 0);
  ctx->r[3] = kDmaBuffers;
  Call(ctx, 0x8000733C, &func_80007400);
  // bl AIInitDMA(buffer 0, 640) ; bl AIRegisterDMACallback(Demo_AiDmaCallback) ; bl AIStartDMA
  AiInitDma(ctx, kDmaBuffers, kBlockBytes, 0x80007348);
  AiRegisterDmaCallback(ctx, 0x80007380, 0x80007350);
  AiStartDma(ctx, 0x80007354);
  // subf r3,r3,mail ; neg ; srwi r3,r3,31 (1 unless the mail was the DSP's start-up answer) ; or r3,r3,reverb
  ctx->r[3] = (mail == kDspInitMail ? 0 : 1) | reverb;
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_AiDmaCallback: the buffer just taken is playing; write the tone into the other one and queue it next.
void func_80007380(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  // lwz r4,blocksPlayed ; addi r4,r4,1 ; stw r4,blocksPlayed ; rlwinm r3,r4,0,31,31 ; mulli r3,r3,640
  const uint32_t r4 = PpcLoad<uint32_t>(kBlocksPlayed) + 1;
  PpcStoreDirect<uint32_t>(kBlocksPlayed, r4);
  const uint32_t next = kDmaBuffers + (r4 & 1) * kBlockBytes;
  // bl Demo_WriteTone(next) ; bl AIInitDMA(next, 640)
  ctx->r[3] = next;
  Call(ctx, 0x800073B0, &func_80007400);
  AiInitDma(ctx, next, kBlockBytes, 0x800073BC);
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_WriteTone(buffer): one period of a 200 Hz sawtooth, 160 frames of (v, −v) with v = −15900 + 200 i.
void func_80007400(CpuContext* ctx) {
  const uint32_t r3 = ctx->r[3];
  // li r5,-15900 ; li r6,0 ; loop: sth r5,0(r3) ; neg r7,r5 ; sth r7,2(r3) ; addi r5,r5,200 ; addi r3,r3,4 ; bdnz
  int32_t r5 = -15900;
  for (uint32_t r6 = 0; r6 < kBlockBytes / 4; ++r6) {
    PpcStoreDirect<uint16_t>(r3 + 4 * r6, static_cast<uint16_t>(r5));
    PpcStoreDirect<uint16_t>(r3 + 4 * r6 + 2, static_cast<uint16_t>(-r5));
    r5 += 200;
  }
  ctx->r[5] = static_cast<uint32_t>(r5);
}

// Demo_AudioStop: stops the audio, reports the blocks played and returns 0 when there were enough, else 2.
void func_80007440(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  // bl OSStopAudioSystem ; OSReport("Demo: %u audio blocks played\n", blocksPlayed)
  OsStopAudioSystem(ctx, 0x80007458);
  const uint32_t blocks = PpcLoad<uint32_t>(kBlocksPlayed);
  StoreText(kAudioDone, "Demo: %u audio blocks played\n");
  OsReport(ctx, kAudioDone, blocks, 0, 0x80007468);
  ctx->r[3] = blocks >= kMinimumBlocks ? 0 : 2;
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}
