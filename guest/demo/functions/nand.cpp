// nand: a save file in the title's data folder: created and written, rewritten through its write shadow, safely
// opened and closed with completions, read back, moved into a folder; a scratch file created and deleted.
#include "cpu/translated_code.h"
#include "functions/demo_support.h"
#include "functions/functions.h"

using namespace DemoSupport;

namespace {
// The demo's NAND block in its BSS.
constexpr uint32_t kPaths = 0x80570000;  // path texts, 0x40 apart
constexpr uint32_t kSavesDir = kPaths + 0x00;
constexpr uint32_t kSave = kPaths + 0x40;
constexpr uint32_t kMovedSave = kPaths + 0x80;
constexpr uint32_t kScratch = kPaths + 0xC0;
constexpr uint32_t kFileInfo = 0x80570200;  // NANDFileInfo of the writer
constexpr uint32_t kReaderInfo = 0x80570300;  // NANDFileInfo of a second, read-only handle
constexpr uint32_t kQueue = 0x80570400;
constexpr uint32_t kMessages = 0x80570420;  // 2 slots
constexpr uint32_t kMessage = 0x80570428;
constexpr uint32_t kOpenBlock = 0x80570440;  // command blocks: the completion's result at +0
constexpr uint32_t kCloseBlock = 0x80570460;
constexpr uint32_t kTypeByte = 0x80570480;
constexpr uint32_t kPlainText = 0x80570500;   // 32 bytes
constexpr uint32_t kShadowText = 0x80570540;  // 16 bytes
constexpr uint32_t kSafeText = 0x80570560;    // 8 bytes
constexpr uint32_t kReadBack = 0x80570600;    // 64 bytes
constexpr uint32_t kSafeBuffer = 0x80570800;  // the safe open's copy buffer
constexpr uint32_t kSafeBufferSize = 0x800;
constexpr uint32_t kPermissions = 0x3F;
constexpr uint32_t kAccessRead = 1;
constexpr uint32_t kAccessWrite = 2;
constexpr uint32_t kAccessReadWrite = 3;
constexpr int32_t kResultNoExists = -12;
constexpr uint32_t kCommandDone = 0x80008300;
}  // namespace

// Demo_NandSave: r3 = one bit per failed step, 0 when all passed. Leaves "saves/demo.sav" holding
// "safe v3 shadow2 plain write v1.\n" in the title's data folder.
void func_80008000(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1)
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  uint32_t failed = 0;
  StoreText(kSavesDir, "saves");
  StoreText(kSave, "demo.sav");
  StoreText(kMovedSave, "saves/demo.sav");
  StoreText(kScratch, "scratch.sav");
  StoreText(kPlainText, "plain write v1. plain write v1.\n");
  StoreText(kShadowText, "shadow2 shadow2 ");
  StoreText(kSafeText, "safe v3 ");
  // OSInitMessageQueue(&queue, messages, 2) for the completions
  OsInitMessageQueue(ctx, kQueue, kMessages, 2, 0x80008050);

  // NANDInit ; NANDCreateDir("saves", 0x3F, 0) (also 0 when it is there from an earlier run)
  failed |= FailBit(NandInit(ctx, 0x80008058) == 0, 0);
  failed |= FailBit(NandCreateDir(ctx, kSavesDir, kPermissions, 0x80008068) == 0, 1);
  // what an earlier run left behind goes first
  NandDelete(ctx, kMovedSave, 0x80008070);
  NandDelete(ctx, kSave, 0x80008078);
  NandDelete(ctx, kScratch, 0x80008080);

  // a new file: NANDCreate, NANDOpen for writing, 32 bytes, NANDClose
  failed |= FailBit(NandCreate(ctx, kSave, kPermissions, 0x80008090) == 0, 2);
  failed |= FailBit(NandOpen(ctx, kSave, kFileInfo, kAccessWrite, 0x800080A0) == 0, 3);
  failed |= FailBit(NandWrite(ctx, kFileInfo, kPlainText, 32, 0x800080B0) == 32, 4);
  failed |= FailBit(NandClose(ctx, kFileInfo, 0x800080B8) == 0, 5);

  // the existing file opened for writing again: its first 16 bytes change in the shadow only until the close
  failed |= FailBit(NandOpen(ctx, kSave, kFileInfo, kAccessWrite, 0x800080C8) == 0, 6);
  failed |= FailBit(NandWrite(ctx, kFileInfo, kShadowText, 16, 0x800080D8) == 16, 7);
  failed |= FailBit(NandOpen(ctx, kSave, kReaderInfo, kAccessRead, 0x800080E8) == 0, 8);
  failed |= FailBit(NandRead(ctx, kReaderInfo, kReadBack, 16, 0x800080F8) == 16, 9);
  failed |= FailBit(PpcLoad<uint32_t>(kReadBack) == PpcLoad<uint32_t>(kPlainText), 10);
  failed |= FailBit(NandClose(ctx, kReaderInfo, 0x80008108) == 0, 11);
  failed |= FailBit(NandClose(ctx, kFileInfo, 0x80008110) == 0, 12);

  // NANDPrivateSafeOpenAsync("demo.sav", &info, NAND_ACCESS_RW, buffer, size, Demo_NandCommandDone, &openBlock)
  PpcStoreDirect<uint32_t>(kOpenBlock, 0xFFFFFFFF);
  const int32_t opened = NandPrivateSafeOpenAsync(ctx, kSave, kFileInfo, kAccessReadWrite, kSafeBuffer, kSafeBufferSize,
                                                  kCommandDone, kOpenBlock, 0x8000813C);
  failed |= FailBit(opened == 0, 13);
  // OSReceiveMessage(&queue, &message, OS_MESSAGE_BLOCK): the boot thread sleeps until the completion arrives
  const uint32_t openDone = OsReceiveMessage(ctx, kQueue, kMessage, 0x80008150);
  failed |= FailBit(openDone == kOpenBlock && PpcLoad<uint32_t>(kOpenBlock) == 0, 14);
  failed |= FailBit(NandWrite(ctx, kFileInfo, kSafeText, 8, 0x80008160) == 8, 15);
  // NANDSafeCloseAsync(&info, Demo_NandCommandDone, &closeBlock)
  PpcStoreDirect<uint32_t>(kCloseBlock, 0xFFFFFFFF);
  failed |= FailBit(NandSafeCloseAsync(ctx, kFileInfo, kCommandDone, kCloseBlock, 0x80008178) == 0, 16);
  const uint32_t closeDone = OsReceiveMessage(ctx, kQueue, kMessage, 0x80008184);
  failed |= FailBit(closeDone == kCloseBlock && PpcLoad<uint32_t>(kCloseBlock) == 0, 17);

  // read it all back: 8 bytes of the safe write, 8 of the shadowed one, 16 of the first
  failed |= FailBit(NandOpen(ctx, kSave, kFileInfo, kAccessRead, 0x80008194) == 0, 18);
  failed |= FailBit(NandRead(ctx, kFileInfo, kReadBack, 64, 0x800081A4) == 32, 19);
  bool same = true;
  for (uint32_t i = 0; i < 32; ++i) {
    const uint32_t source = i < 8 ? kSafeText : i < 16 ? kShadowText : kPlainText;
    same = same && PpcLoad<uint8_t>(kReadBack + i) == PpcLoad<uint8_t>(source + i);
  }
  failed |= FailBit(same, 20);
  failed |= FailBit(NandClose(ctx, kFileInfo, 0x800081C0) == 0, 21);

  // a scratch file made and deleted; NANDMove("demo.sav", "saves"); NANDGetType of both places
  failed |= FailBit(NandCreate(ctx, kScratch, kPermissions, 0x800081D0) == 0, 22);
  failed |= FailBit(NandDelete(ctx, kScratch, 0x800081D8) == 0, 23);
  failed |= FailBit(NandDelete(ctx, kScratch, 0x800081E0) == kResultNoExists, 24);
  failed |= FailBit(NandMove(ctx, kSave, kSavesDir, 0x800081F0) == 0, 25);
  PpcStoreDirect<uint8_t>(kTypeByte, 0);
  failed |= FailBit(NandGetType(ctx, kMovedSave, kTypeByte, 0x80008204) == 0, 26);
  failed |= FailBit(PpcLoad<uint8_t>(kTypeByte) == 1, 27);
  failed |= FailBit(NandGetType(ctx, kSave, kTypeByte, 0x80008218) == kResultNoExists, 28);

  // mr r3,failed ; lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->r[3] = failed;
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_NandCommandDone(result, block): the completion of an asynchronous NAND call, run by the alarm pump; records
// the result in the command block and hands the block to the waiting boot thread.
void func_80008300(CpuContext* ctx) {
  const uint32_t block = ctx->r[4];
  // stw r3,0(r4) ; OSSendMessage(&queue, block, OS_MESSAGE_NOBLOCK)
  PpcStoreDirect<uint32_t>(block, ctx->r[3]);
  OsSendMessage(ctx, kQueue, block, 0, 0x80008314);
}
