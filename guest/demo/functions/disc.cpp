// disc: reads a disc file through the FST the DVD initialisation published, synchronously and asynchronously.
#include "cpu/direct_calls.h"
#include "cpu/translated_code.h"
#include "functions/functions.h"

namespace {
constexpr uint32_t kFileInfo = 0x80007000;
constexpr uint32_t kSyncBuffer = 0x80007100;
constexpr uint32_t kAsyncBuffer = 0x80007200;
constexpr uint32_t kAsyncDoneWord = 0x80007300;
}  // namespace

// Demo_ReadDisc: DVDInit, finds numbers.bin in the FST, reads its 256 bytes with DVDReadPrio and its last 16 with
// DVDReadAsyncPrio; returns the sum of the synchronous bytes plus the asynchronous count (from the callback) << 16.
void func_80006900(CpuContext* ctx) {
  // bl DVDInit
  ctx->lr = 0x80006904;
  InvokeDirectCpu<0x8009B160>(ctx);
  // bl Demo_FindNumbersEntry ; lis r30,0x8000 ; stw r3,0x7030(r30)
  ctx->lr = 0x80006908;
  func_80006A00(ctx);
  PpcStoreDirect<uint32_t>(kFileInfo + 0x30, ctx->r[3]);
  // li r3,0x7000 ; li r4,0x7100 ; li r5,256 ; li r6,0 ; li r7,2 ; bl DVDReadPrio
  ctx->r[3] = kFileInfo;
  ctx->r[4] = kSyncBuffer;
  ctx->r[5] = 256;
  ctx->r[6] = 0;
  ctx->r[7] = 2;
  ctx->lr = 0x80006928;
  InvokeDirectCpu<0x8009AF50>(ctx);
  // sum the bytes read: mtctr r3 ; loop lbzx / add
  uint32_t r31 = 0;
  const uint32_t count = ctx->r[3];
  for (uint32_t i = 0; i < count && i < 256; ++i) r31 += PpcLoad<uint8_t>(kSyncBuffer + i);
  ctx->r[31] = r31;
  // li r3,0x7000 ; li r4,0x7200 ; li r5,16 ; li r6,240 ; lis r7,0x8000 ; ori r7,r7,0x6A80 ; li r8,2
  // bl DVDReadAsyncPrio
  ctx->r[3] = kFileInfo;
  ctx->r[4] = kAsyncBuffer;
  ctx->r[5] = 16;
  ctx->r[6] = 240;
  ctx->r[7] = 0x80006A80;
  ctx->r[8] = 2;
  ctx->lr = 0x80006960;
  InvokeDirectCpu<0x8009AE60>(ctx);
  // lwz r3,0x7300(r30) ; slwi r3,r3,16 ; add r3,r3,r31 ; blr
  ctx->r[3] = (PpcLoad<uint32_t>(kAsyncDoneWord) << 16) + r31;
}

// Demo_FindNumbersEntry: r3 = the start word of the first FST file entry named "numbers.bin", 0 when none.
void func_80006A00(CpuContext* ctx) {
  const uint32_t fst = PpcLoad<uint32_t>(0x80000038);
  const uint32_t count = PpcLoad<uint32_t>(fst + 8);
  const uint32_t names = fst + 12 * count;
  static constexpr char kName[] = "numbers.bin";
  for (uint32_t i = 1; i < count; ++i) {
    const uint32_t entry = fst + 12 * i;
    const uint32_t word0 = PpcLoad<uint32_t>(entry);
    if ((word0 >> 24) != 0) continue;
    const uint32_t name = names + (word0 & 0xFFFFFF);
    uint32_t k = 0;
    while (k < sizeof(kName) && PpcLoad<uint8_t>(name + k) == static_cast<uint8_t>(kName[k])) ++k;
    if (k == sizeof(kName)) {
      ctx->r[3] = PpcLoad<uint32_t>(entry + 4);
      return;
    }
  }
  ctx->r[3] = 0;
}

// Demo_ReadDone: the asynchronous read's callback; stw r3,0x7300(0x8000).
void func_80006A80(CpuContext* ctx) { PpcStoreDirect<uint32_t>(kAsyncDoneWord, ctx->r[3]); }
