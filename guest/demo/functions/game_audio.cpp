// game: sound. The OS audio start, the AX library's DSP start and the reverb's start, four voices set up in
// parameter blocks, then an AI DMA loop over two 3 ms buffers whose callback runs the reverb on the aux-A buffers
// the last command list uploaded and sends the next list, which mixes the voices into the next buffer, returns
// the reverb's output to the main bus and queues it; stopped after the video loop, once as many blocks have
// played as the NAND may ask for.
#include "cpu/translated_code.h"
#include "functions/demo_support.h"
#include "functions/functions.h"

using namespace DemoSupport;

namespace {
// BSS: the two DMA buffers, the callback's block count, the status text, the command list, the buffer set-up
// table (all zero: every mix buffer starts silent), the surround output, the four parameter blocks, the two sets
// of aux-A buffers (left, right, surround) and the list handed to the aux callback, aux B's upload, the four
// returns of aux B (never written: silence), the compressor's gain table and the Wii Remote outputs.
constexpr uint32_t kDmaBuffers = 0x80590000;
constexpr uint32_t kBlockBytes = 384;
constexpr uint32_t kBlocksPlayed = 0x80590800;
constexpr uint32_t kAudioDone = 0x80590810;
constexpr uint32_t kCommandList = 0x80590900;
constexpr uint32_t kCommandListWords = 47;
constexpr uint32_t kSetUpTable = 0x80590A00;
constexpr uint32_t kSurround = 0x80590B00;
constexpr uint32_t kVoiceAdpcm = 0x80591000;
constexpr uint32_t kVoicePcm = 0x80591200;
constexpr uint32_t kVoiceLoop = 0x80591400;
constexpr uint32_t kVoiceAux = 0x80591600;
constexpr uint32_t kAuxA = 0x80592000;
constexpr uint32_t kAuxSetBytes = 3 * kBlockBytes;
constexpr uint32_t kAuxList = 0x80592A00;
constexpr uint32_t kAuxBUpload = 0x80593000;
constexpr uint32_t kAuxBReturns = 0x80593800;
constexpr uint32_t kGainTable = 0x80594000;
constexpr uint32_t kRemoteOutputs = 0x80594800;
constexpr uint32_t kRemoteOutputBytes = 36;
// Offsets in the command list of the words Demo_SendAxList sets each frame.
constexpr uint32_t kListAuxUpload = 16;
constexpr uint32_t kListAuxReturn = 20;
constexpr uint32_t kListStereo = 70;
// Sample data in MEM1; ARAM addresses count nibbles (ADPCM) or 16-bit units (PCM16) from MEM1's start.
constexpr uint32_t kAdpcmData = 0x805A0000;
constexpr uint32_t kAdpcmFrames = 48;
constexpr uint32_t kPcmData = 0x805A1000;
constexpr uint32_t kPcmSamples = 400;
constexpr uint32_t kLoopData = 0x805A2000;
constexpr uint32_t kLoopSamples = 64;
constexpr uint32_t kAuxData = 0x805A3000;
constexpr uint32_t kAuxSamples = 192;
// The first mail of an initialised DSP.
constexpr uint32_t kDspInitMail = 0xDCD10000;
// Fewer blocks than this over the video loop's half second means the time step did not run.
constexpr uint32_t kMinimumBlocks = 8;
// A block count the NAND may name: the audio plays on, retrace by retrace, until that many blocks have played.
constexpr char kBlocksFile[] = "/shared2/demo/audio_blocks.bin";
constexpr uint32_t kBlocksWanted = kAudioDone + 0x40;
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
  // bl AIInit(0) ; bl Demo_MakeVoices ; li r0,0 ; stw r0,blocksPlayed
  AiInit(ctx, 0, 0x80007330);
  Call(ctx, 0x80007334, &func_80007480);
  PpcStoreDirect<uint32_t>(kBlocksPlayed, 0);
  // bl AIInitDMA(buffer 0, 384) ; bl AIRegisterDMACallback(Demo_AiDmaCallback) ; bl AIStartDMA
  AiInitDma(ctx, kDmaBuffers, kBlockBytes, 0x80007348);
  AiRegisterDmaCallback(ctx, 0x80007380, 0x80007350);
  AiStartDma(ctx, 0x80007354);
  // subf r3,r3,mail ; neg ; srwi r3,r3,31 (1 unless the mail was the DSP's start-up answer) ; or r3,r3,reverb
  ctx->r[3] = (mail == kDspInitMail ? 0 : 1) | reverb;
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_AiDmaCallback: the buffer just taken is playing; mix the next frame into the other one and queue it next.
// The aux-A set the last list uploaded goes through the reverb and is what this list returns; this list uploads
// into the other set.
void func_80007380(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  // lwz r4,blocksPlayed ; addi r4,r4,1 ; stw r4,blocksPlayed ; rlwinm r3,r4,0,31,31 ; mulli r3,r3,384
  const uint32_t r4 = PpcLoad<uint32_t>(kBlocksPlayed) + 1;
  PpcStoreDirect<uint32_t>(kBlocksPlayed, r4);
  const uint32_t next = kDmaBuffers + (r4 & 1) * kBlockBytes;
  const uint32_t upload = kAuxA + (r4 & 1) * kAuxSetBytes;
  const uint32_t returned = kAuxA + ((r4 + 1) & 1) * kAuxSetBytes;
  // stw returned + 0, 384, 768 into auxList ; bl __AXProcessAuxA(auxList)
  for (uint32_t r5 = 0; r5 < 3; ++r5) PpcStoreDirect<uint32_t>(kAuxList + 4 * r5, returned + kBlockBytes * r5);
  ctx->r[3] = kAuxList;
  Call(ctx, 0x800073A4, &func_80063A40);
  // bl Demo_SendAxList(next, upload, returned) ; bl AIInitDMA(next, 384)
  ctx->r[3] = next;
  ctx->r[4] = upload;
  ctx->r[5] = returned;
  Call(ctx, 0x800073B0, &func_80007400);
  AiInitDma(ctx, next, kBlockBytes, 0x800073BC);
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_SendAxList(stereo buffer, aux-A upload, aux-A return): points the list's output and aux-A command at them and
// announces the list to the DSP.
void func_80007400(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  // srwi r0,rN,16 ; sth r0,offset(list) ; sth rN,offset+2(list), for r4 at 16, r5 at 20 and r3 at 70
  const struct {
    uint32_t offset;
    uint32_t address;
  } words[] = {{kListAuxUpload, ctx->r[4]}, {kListAuxReturn, ctx->r[5]}, {kListStereo, ctx->r[3]}};
  for (const auto& word : words) {
    PpcStoreDirect<uint16_t>(kCommandList + word.offset, static_cast<uint16_t>(word.address >> 16));
    PpcStoreDirect<uint16_t>(kCommandList + word.offset + 2, static_cast<uint16_t>(word.address));
  }
  // bl DSPSendMailToDSP(0xBABE0000 | words) ; bl DSPSendMailToDSP(list)
  DspSendMail(ctx, 0xBABE0000 | kCommandListWords, 0x80007428);
  DspSendMail(ctx, kCommandList, 0x80007434);
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_AudioStop: plays on until the block count the NAND names (if it names one), stops the audio, reports the
// blocks played and returns 0 when there were enough, else 2; plus 8 unless the last list's Wii Remote output held
// the speaker voice on remote 0 and silence on the other three.
void func_80007440(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  // bl Demo_ReadOptionalNandFile(blocksFile, wanted, 4) ; then, when it was there, VIWaitForRetrace until
  // blocksPlayed reaches it, for at most that many retraces
  StoreText(kAudioDone, kBlocksFile);
  ctx->r[3] = kAudioDone;
  ctx->r[4] = kBlocksWanted;
  ctx->r[5] = 4;
  Call(ctx, 0x80007448, &func_80007A00);
  if (static_cast<int32_t>(ctx->r[3]) >= 0) {
    const uint32_t wanted = PpcLoad<uint32_t>(kBlocksWanted);
    for (uint32_t r31 = 0; r31 < wanted && PpcLoad<uint32_t>(kBlocksPlayed) < wanted; ++r31) {
      Call(ctx, 0x80007454, &InvokeDirectCpu<0x800570F0>);
    }
  }
  // bl OSStopAudioSystem ; OSReport("Demo: %u audio blocks played\n", blocksPlayed)
  OsStopAudioSystem(ctx, 0x80007458);
  const uint32_t blocks = PpcLoad<uint32_t>(kBlocksPlayed);
  StoreText(kAudioDone, "Demo: %u audio blocks played\n");
  OsReport(ctx, kAudioDone, blocks, 0, 0x80007468);
  // Remote 0's 18 samples: any non-zero ; remotes 1 to 3: all zero.
  uint32_t heard = 0;
  uint32_t stray = 0;
  for (uint32_t r5 = 0; r5 < 4 * kRemoteOutputBytes; r5 += 2) {
    const uint32_t sample = PpcLoad<uint16_t>(kRemoteOutputs + r5);
    if (r5 < kRemoteOutputBytes) {
      heard |= sample;
    } else {
      stray |= sample;
    }
  }
  ctx->r[3] = (blocks >= kMinimumBlocks ? 0 : 2) | (heard != 0 && stray == 0 ? 0 : 8);
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_MakeVoices: the sample data, the command list and the voice list ADPCM -> PCM16 -> looping PCM16 -> aux
// PCM16.
void func_80007480(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  PpcStoreDirect<uint32_t>(r1 - 32, r1);
  r1 -= 32;
  PpcStoreDirect<uint32_t>(r1 + 36, ctx->lr);
  ctx->r[1] = r1;
  // ADPCM frames: header 0x08 (predictor 0, scale 8), seven nibbles of 3, seven of -3.
  for (uint32_t r5 = 0; r5 < kAdpcmFrames; ++r5) {
    const uint32_t r6 = kAdpcmData + 8 * r5;
    PpcStoreDirect<uint32_t>(r6, 0x08333333);
    PpcStoreDirect<uint32_t>(r6 + 4, 0x3DDDDDDD);
  }
  // PCM16: ((i * 1237) & 0x1FFF) - 4096 ; the loop: 6000 + 50 i
  for (uint32_t r5 = 0; r5 < kPcmSamples; ++r5) {
    PpcStoreDirect<uint16_t>(kPcmData + 2 * r5, static_cast<uint16_t>(((r5 * 1237) & 0x1FFF) - 4096));
  }
  for (uint32_t r5 = 0; r5 < kLoopSamples; ++r5) {
    PpcStoreDirect<uint16_t>(kLoopData + 2 * r5, static_cast<uint16_t>(6000 + 50 * r5));
  }
  // The aux voice: 1000 + 40 i.
  for (uint32_t r5 = 0; r5 < kAuxSamples; ++r5) {
    PpcStoreDirect<uint16_t>(kAuxData + 2 * r5, static_cast<uint16_t>(1000 + 40 * r5));
  }
  // The list: set up buffers; process the voice list; mix aux A at 1.0 (upload and return set each frame); mix
  // aux B at 1.0 with its four silent returns; compress above 0xFFFF (never reached); output (volume 1.0,
  // surround, stereo set each frame); output to the four Wii Remotes; end.
  const auto hi = [](uint32_t address) { return static_cast<uint16_t>(address >> 16); };
  const auto lo = [](uint32_t address) { return static_cast<uint16_t>(address); };
  const uint16_t kList[kCommandListWords] = {
      0,  hi(kSetUpTable), lo(kSetUpTable),
      4,  hi(kVoiceAdpcm), lo(kVoiceAdpcm),
      5,  0x8000, 0, 0, 0, 0,
      9,  0x8000, hi(kAuxBUpload), lo(kAuxBUpload), hi(kAuxBUpload + kAuxSetBytes), lo(kAuxBUpload + kAuxSetBytes),
      hi(kAuxBReturns), lo(kAuxBReturns), hi(kAuxBReturns + kBlockBytes), lo(kAuxBReturns + kBlockBytes),
      hi(kAuxBReturns + 2 * kBlockBytes), lo(kAuxBReturns + 2 * kBlockBytes), hi(kAuxBReturns + 3 * kBlockBytes),
      lo(kAuxBReturns + 3 * kBlockBytes),
      10, 0xFFFF, 4, hi(kGainTable), lo(kGainTable),
      11, 0x8000, hi(kSurround), lo(kSurround), 0, 0,
      13, hi(kRemoteOutputs), lo(kRemoteOutputs), hi(kRemoteOutputs + kRemoteOutputBytes),
      lo(kRemoteOutputs + kRemoteOutputBytes), hi(kRemoteOutputs + 2 * kRemoteOutputBytes),
      lo(kRemoteOutputs + 2 * kRemoteOutputBytes), hi(kRemoteOutputs + 3 * kRemoteOutputBytes),
      lo(kRemoteOutputs + 3 * kRemoteOutputBytes),
      14};
  for (uint32_t r5 = 0; r5 < kCommandListWords; ++r5) PpcStoreDirect<uint16_t>(kCommandList + 2 * r5, kList[r5]);
  // Demo_InitVoice(pb, next, format, start, end, looping, mix control, left volume << 16 | right volume)
  const auto initVoice = [&](uint32_t pb, uint32_t next, uint32_t format, uint32_t start, uint32_t end,
                             uint32_t looping, uint32_t mixControl, uint32_t volumes, uint32_t returnAddress) {
    ctx->r[3] = pb;
    ctx->r[4] = next;
    ctx->r[5] = format;
    ctx->r[6] = start;
    ctx->r[7] = end;
    ctx->r[8] = looping;
    ctx->r[9] = mixControl;
    ctx->r[10] = volumes;
    Call(ctx, returnAddress, &func_80007500);
  };
  constexpr uint32_t kAdpcmStart = (kAdpcmData & 0x1FFFFFF) * 2;
  initVoice(kVoiceAdpcm, kVoicePcm, 0, kAdpcmStart + 2, kAdpcmStart + 16 * kAdpcmFrames - 1, 0, 0x2, 0x00008000,
            0x800074B8);
  constexpr uint32_t kPcmStart = (kPcmData & 0x1FFFFFF) / 2;
  initVoice(kVoicePcm, kVoiceLoop, 10, kPcmStart, kPcmStart + kPcmSamples - 1, 0, 0x3, 0x40004000, 0x800074D0);
  constexpr uint32_t kLoopStart = (kLoopData & 0x1FFFFFF) / 2;
  initVoice(kVoiceLoop, kVoiceAux, 10, kLoopStart, kLoopStart + kLoopSamples - 1, 1, 0x1, 0x80000000, 0x800074E8);
  // The looping voice is also the Wii Remote speaker voice: remote output on, remote 0 at constant volume 1.0
  // (li r0,1 ; sth r0,214(pb) ; sth r0,216(pb) ; li r0,0x8000 ; sth r0,218(pb)).
  PpcStoreDirect<uint16_t>(kVoiceLoop + 214, 1);
  PpcStoreDirect<uint16_t>(kVoiceLoop + 216, 1);
  PpcStoreDirect<uint16_t>(kVoiceLoop + 218, 0x8000);
  // The aux voice plays on aux A's left bus only: li r0,0x8000 ; sth r0,28(pb) (its volume).
  constexpr uint32_t kAuxStart = (kAuxData & 0x1FFFFFF) / 2;
  initVoice(kVoiceAux, 0, 10, kAuxStart, kAuxStart + kAuxSamples - 1, 0, 0x10000, 0, 0x800074F8);
  PpcStoreDirect<uint16_t>(kVoiceAux + 28, 0x8000);
  ctx->lr = PpcLoad<uint32_t>(r1 + 36);
  ctx->r[1] = r1 + 32;
}

// Demo_InitVoice: a running voice in its parameter block, played as stored (no resampling, envelope 1.0) from
// start to end, looping back to start when asked.
void func_80007500(CpuContext* ctx) {
  const uint32_t r3 = ctx->r[3];
  const uint32_t format = ctx->r[5];
  // stw r4,0(r3) ; stw r3,4(r3) ; li r0,2 ; sth r0,8(r3) (conversion: none) ; stw r9,12(r3) ; li r0,1 ; sth r0,16(r3)
  PpcStoreDirect<uint32_t>(r3 + 0, ctx->r[4]);
  PpcStoreDirect<uint32_t>(r3 + 4, r3);
  PpcStoreDirect<uint16_t>(r3 + 8, 2);
  PpcStoreDirect<uint32_t>(r3 + 12, ctx->r[9]);
  PpcStoreDirect<uint16_t>(r3 + 16, 1);
  // main left and main right volumes: srwi r0,r10,16 ; sth r0,20(r3) ; sth r10,24(r3)
  PpcStoreDirect<uint16_t>(r3 + 20, static_cast<uint16_t>(ctx->r[10] >> 16));
  PpcStoreDirect<uint16_t>(r3 + 24, static_cast<uint16_t>(ctx->r[10]));
  // envelope 0x8000 ; looping ; format ; loop = start ; end ; current = start
  PpcStoreDirect<uint16_t>(r3 + 106, 0x8000);
  PpcStoreDirect<uint16_t>(r3 + 110, static_cast<uint16_t>(ctx->r[8]));
  PpcStoreDirect<uint16_t>(r3 + 112, static_cast<uint16_t>(format));
  PpcStoreDirect<uint32_t>(r3 + 114, ctx->r[6]);
  PpcStoreDirect<uint32_t>(r3 + 118, ctx->r[7]);
  PpcStoreDirect<uint32_t>(r3 + 122, ctx->r[6]);
  // ADPCM: coefficient pair 0 = (1.0, 0) ; PCM: no history terms ; gain 0x800 ; predictor and scale ; ratio 1.0
  PpcStoreDirect<uint16_t>(r3 + 126, format == 0 ? 0x0800 : 0);
  PpcStoreDirect<uint16_t>(r3 + 158, 0x0800);
  PpcStoreDirect<uint16_t>(r3 + 160, format == 0 ? 0x08 : 0);
  PpcStoreDirect<uint32_t>(r3 + 166, 0x10000);
  PpcStoreDirect<uint16_t>(r3 + 180, format == 0 ? 0x08 : 0);
}
