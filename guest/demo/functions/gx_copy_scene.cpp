// game: the copy scene of drawn frames 50-59: two squares of flat colour, whose meeting edge the first frame
// copies as a small RGB5A3 texture into main memory; the last frame reads the copy's bytes back and reports them.
#include "cpu/translated_code.h"
#include "functions/demo_support.h"
#include "functions/functions.h"

using namespace DemoSupport;

namespace {
// _rodata: "Demo: copy bytes %08X %08X\n"
constexpr uint32_t kCopyBytesReport = 0x8065497C;
// BSS: the CPU-visible copy, 8 x 4 texels of RGB5A3 in two 4 x 4 tiles.
constexpr uint32_t kCopyBuffer = 0x811B0000;
constexpr uint32_t kCopyBufferSize = 64;
constexpr uint32_t kLastTileWord = 60;  // tile 1, row 3, texels 6 and 7
constexpr uint32_t kFirstFrame = 50;
constexpr uint32_t kLastFrame = 59;
constexpr uint32_t kVaPos = 9;
constexpr uint32_t kVaClr0 = 11;
constexpr uint32_t kQuads = 0x80;
constexpr uint32_t kTexFmtRgb5a3 = 5;
constexpr uint32_t kRed = 0xFF0000FF;
constexpr uint32_t kSteelBlue = 0x4080C0FF;

// One square, wound clockwise on screen: top left, top right, bottom right, bottom left.
void PutSquare(float left, float top, float right, float bottom, uint32_t rgba) {
  PutVertex(left, top, 0.0f, rgba);
  PutVertex(right, top, 0.0f, rgba);
  PutVertex(right, bottom, 0.0f, rgba);
  PutVertex(left, bottom, 0.0f, rgba);
}
}  // namespace

// Demo_CopySceneFrame(frame): the first frame sets up positions and colours and the plain shading; every frame
// draws a red square left of the screen's centre line and a steel-blue one right of it (pixels 240-319 and
// 320-399 across, 180-299 down). The first frame then copies pixels 316-323 x 236-239 without clearing; the
// last one reports the copy.
void func_80009800(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1) ; stw r31,12(r1) ; mr r31,r3
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  PpcStoreDirect<uint32_t>(r1 + 12, ctx->r[31]);
  ctx->r[1] = r1;
  const uint32_t r31 = ctx->r[3];
  ctx->r[31] = r31;
  if (r31 == kFirstFrame) {
    GxClearVtxDesc(ctx, 0x8000981C);
    GxSetVtxDesc(ctx, kVaPos, 1, 0x80009828);
    GxSetVtxDesc(ctx, kVaClr0, 1, 0x80009834);
    GxSetVtxAttrFmt(ctx, 0, kVaPos, 1, 4, 0x8000984C);
    GxSetVtxAttrFmt(ctx, 0, kVaClr0, 1, 5, 0x80009864);
    // bl Demo_GxSetupShading
    Call(ctx, 0x80009868, &func_80008A00);
  }
  GxBegin(ctx, kQuads, 0, 8, 0x80009878);
  PutSquare(-0.25f, 0.25f, 0.0f, -0.25f, kRed);
  PutSquare(0.0f, 0.25f, 0.25f, -0.25f, kSteelBlue);
  if (r31 == kFirstFrame) {
    GxSetTexCopySrc(ctx, 316, 236, 8, 4, 0x80009890);
    GxSetTexCopyDst(ctx, 8, 4, kTexFmtRgb5a3, 0, 0x800098A0);
    GxCopyTex(ctx, kCopyBuffer, 0, 0x800098AC);
  }
  if (r31 == kLastFrame) Call(ctx, 0x800098B8, &func_80009900);
  // lwz r31,12(r1) ; lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->r[31] = PpcLoad<uint32_t>(r1 + 12);
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_ReportCopyBytes: waits for the GPU, drops the copy's lines from the data cache and reports its first word
// and the last word of its second tile.
void func_80009900(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1)
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  GxDrawDone(ctx, 0x80009914);
  DcInvalidateRange(ctx, kCopyBuffer, kCopyBufferSize, 0x80009920);
  // lwz r4,0(copy) ; lwz r5,60(copy) ; bl OSReport
  const uint32_t r4 = PpcLoad<uint32_t>(kCopyBuffer);
  const uint32_t r5 = PpcLoad<uint32_t>(kCopyBuffer + kLastTileWord);
  OsReport(ctx, kCopyBytesReport, r4, r5, 0x80009930);
  // lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}
