// game: the copy scene of drawn frames 50-59: two squares of flat colour and a small yellow one moving across
// them. Every frame copies the squares' area into an I8 texture and draws it at half size in the top right corner
// through one texture generator and a modulating stage; the first frame also copies the squares' meeting edge as a
// small RGB5A3 texture into main memory, and the last frame reads those bytes back and reports them; the last frame
// also copies a larger part of the edge into main memory as RGBA8 and reads it back at once.
#include "cpu/translated_code.h"
#include "functions/demo_support.h"
#include "functions/functions.h"

using namespace DemoSupport;

namespace {
// _rodata: "Demo: copy bytes %08X %08X\n"
constexpr uint32_t kCopyBytesReport = 0x8065497C;
// BSS: the CPU-visible copy, 8 x 4 texels of RGB5A3 in two 4 x 4 tiles; the texture object of the sampled copy;
// the sampled copy, 160 x 120 texels of I8.
constexpr uint32_t kCopyBuffer = 0x811B0000;
constexpr uint32_t kCopyBufferSize = 64;
constexpr uint32_t kLastTileWord = 60;  // tile 1, row 3, texels 6 and 7
constexpr uint32_t kCopyTexObj = 0x811B0100;
// BSS: the large CPU-visible copy, 16 x 8 texels of RGBA8 in eight 4 x 4 tiles of 64 bytes (32 bytes of alpha and
// red pairs, then 32 of green and blue pairs).
constexpr uint32_t kLargeCopyBuffer = 0x811B0400;
constexpr uint32_t kLargeCopyBufferSize = 512;
constexpr uint32_t kThirdTile = 128;               // tile 2: texels 8-11 of rows 0-3
constexpr uint32_t kThirdTileLastGreenBlue = 188;  // its row 3, texels 10 and 11
constexpr uint32_t kTexFmtRgba8 = 6;
constexpr uint32_t kCopyTexture = 0x811B1000;
constexpr uint32_t kFirstFrame = 50;
constexpr uint32_t kLastFrame = 59;
constexpr uint32_t kVaPos = 9;
constexpr uint32_t kVaClr0 = 11;
constexpr uint32_t kQuads = 0x80;
constexpr uint32_t kTexturedFmt = 1;
constexpr uint32_t kTexFmtI8 = 1;
constexpr uint32_t kTexFmtRgb5a3 = 5;
constexpr uint32_t kClamp = 0;
constexpr uint32_t kRed = 0xFF0000FF;
constexpr uint32_t kSteelBlue = 0x4080C0FF;
constexpr uint32_t kYellow = 0xFFFF00FF;

// One square, wound clockwise on screen: top left, top right, bottom right, bottom left.
void PutSquare(float left, float top, float right, float bottom, uint32_t rgba) {
  PutVertex(left, top, 0.0f, rgba);
  PutVertex(right, top, 0.0f, rgba);
  PutVertex(right, bottom, 0.0f, rgba);
  PutVertex(left, bottom, 0.0f, rgba);
}
}  // namespace

// Demo_CopySceneFrame(frame): the first frame sets up the vertex-coloured draws and initialises the sampled copy's
// texture object; every frame draws a red square left of the screen's centre line and a steel-blue one right of it
// (pixels 240-319 and 320-399 across, 180-299 down) with the small square on top, copies them without clearing and
// draws the copy; the vertex-coloured draws are set up again at the end.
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
  // cmplwi r31,50 ; bne 1f ; bl Demo_GxSetupColourDraws ; GXInitTexObj(&copyTexObj, copyTexture, 160, 120,
  // GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE)
  if (r31 == kFirstFrame) {
    Call(ctx, 0x80009828, &func_80009B00);
    GxInitTexObj(ctx, {kCopyTexObj, kCopyTexture, 160, 120, kTexFmtI8, kClamp, kClamp, 0}, 0x80009848);
  }
  // 1:
  GxBegin(ctx, kQuads, 0, 12, 0x80009898);
  PutSquare(-0.25f, 0.25f, 0.0f, -0.25f, kRed);
  PutSquare(0.0f, 0.25f, 0.25f, -0.25f, kSteelBlue);
  const float dx = 0.04f * static_cast<float>(r31 - kFirstFrame);
  PutSquare(-0.2f + dx, 0.18f, -0.14f + dx, 0.1f, kYellow);
  // cmplwi r31,50 ; bne 2f ; bl Demo_CopyEdgeToMemory
  if (r31 == kFirstFrame) Call(ctx, 0x800098C0, &func_80009980);
  // cmplwi r31,59 ; bne 2f ; bl Demo_CopyLargeAndReadBack
  if (r31 == kLastFrame) Call(ctx, 0x800098C8, &func_80009C00);
  // 2: GXSetTexCopySrc(240, 180, 160, 120) ; GXSetTexCopyDst(160, 120, GX_TF_I8, GX_FALSE) ;
  // GXCopyTex(copyTexture, GX_FALSE)
  GxSetTexCopySrc(ctx, 240, 180, 160, 120, 0x800098D0);
  GxSetTexCopyDst(ctx, 160, 120, kTexFmtI8, 0, 0x800098E0);
  GxCopyTex(ctx, kCopyTexture, 0, 0x800098EC);
  // bl Demo_GxSetupTexturing ; GXLoadTexObj(&copyTexObj, GX_TEXMAP0) ; one quad at pixels 480-559 x 40-99
  Call(ctx, 0x800098F0, &func_80009280);
  GxLoadTexObj(ctx, kCopyTexObj, 0, 0x80009900);
  GxBegin(ctx, kQuads, kTexturedFmt, 4, 0x80009910);
  PutTexturedVertex(0.5f, 0.8333333f, 0.0f, 0.0f);
  PutTexturedVertex(0.75f, 0.8333333f, 1.0f, 0.0f);
  PutTexturedVertex(0.75f, 0.5833333f, 1.0f, 1.0f);
  PutTexturedVertex(0.5f, 0.5833333f, 0.0f, 1.0f);
  // bl Demo_GxSetupColourDraws
  Call(ctx, 0x8000993C, &func_80009B00);
  // cmplwi r31,59 ; bne 3f ; bl Demo_ReportCopyBytes
  if (r31 == kLastFrame) Call(ctx, 0x80009948, &func_80009A00);
  // 3: lwz r31,12(r1) ; lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->r[31] = PpcLoad<uint32_t>(r1 + 12);
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_CopyEdgeToMemory: pixels 316-323 x 236-239, across the squares' meeting edge, copied without clearing
// into main memory as RGB5A3.
void func_80009980(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1)
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  GxSetTexCopySrc(ctx, 316, 236, 8, 4, 0x800099A0);
  GxSetTexCopyDst(ctx, 8, 4, kTexFmtRgb5a3, 0, 0x800099B0);
  GxCopyTex(ctx, kCopyBuffer, 0, 0x800099BC);
  // lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_ReportCopyBytes: waits for the GPU, drops the memory copy's lines from the data cache and reports its first
// word and the last word of its second tile.
void func_80009A00(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1)
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  GxDrawDone(ctx, 0x80009A14);
  DcInvalidateRange(ctx, kCopyBuffer, kCopyBufferSize, 0x80009A20);
  // lwz r4,0(copy) ; lwz r5,60(copy) ; bl OSReport
  const uint32_t r4 = PpcLoad<uint32_t>(kCopyBuffer);
  const uint32_t r5 = PpcLoad<uint32_t>(kCopyBuffer + kLastTileWord);
  OsReport(ctx, kCopyBytesReport, r4, r5, 0x80009A30);
  // lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_GxSetupColourDraws: direct positions and colours in format 0 (XYZ F32, RGBA8) and the plain shading.
void func_80009B00(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1)
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  GxClearVtxDesc(ctx, 0x80009B18);
  GxSetVtxDesc(ctx, kVaPos, 1, 0x80009B24);
  GxSetVtxDesc(ctx, kVaClr0, 1, 0x80009B30);
  GxSetVtxAttrFmt(ctx, 0, kVaPos, 1, 4, 0x80009B48);
  GxSetVtxAttrFmt(ctx, 0, kVaClr0, 1, 5, 0x80009B60);
  // bl Demo_GxSetupShading
  Call(ctx, 0x80009B64, &func_80008A00);
  // lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_CopyLargeAndReadBack: pixels 312-327 x 240-247, across the squares' meeting edge, copied without clearing
// into main memory as RGBA8 (512 bytes); then waits for the GPU, drops the copy's lines from the data cache and
// reports the first word of its third tile and the last green-blue word of that tile.
void func_80009C00(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1)
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  GxSetTexCopySrc(ctx, 312, 240, 16, 8, 0x80009C20);
  GxSetTexCopyDst(ctx, 16, 8, kTexFmtRgba8, 0, 0x80009C30);
  GxCopyTex(ctx, kLargeCopyBuffer, 0, 0x80009C3C);
  GxDrawDone(ctx, 0x80009C40);
  DcInvalidateRange(ctx, kLargeCopyBuffer, kLargeCopyBufferSize, 0x80009C4C);
  // lwz r4,128(copy) ; lwz r5,188(copy) ; bl OSReport
  const uint32_t r4 = PpcLoad<uint32_t>(kLargeCopyBuffer + kThirdTile);
  const uint32_t r5 = PpcLoad<uint32_t>(kLargeCopyBuffer + kThirdTileLastGreenBlue);
  OsReport(ctx, kCopyBytesReport, r4, r5, 0x80009C5C);
  // lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}
