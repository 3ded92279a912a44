// game: GX set-up and a frame's drawing: GXInit, a descriptor of direct positions and colours, then one
// vertex-coloured triangle through the GX library's GXBegin and one written to the gather pipe as a draw command,
// moved by its own position matrix.
#include "cpu/translated_code.h"
#include "functions/demo_support.h"
#include "functions/functions.h"

using namespace DemoSupport;

namespace {
// BSS: the GX FIFO buffer.
constexpr uint32_t kGxFifo = 0x81100000;
constexpr uint32_t kGxFifoSize = 0x40000;
// BSS: the projection (4x4), the position matrix (3x4) and the small triangle's position matrix (3x4).
constexpr uint32_t kProjection = 0x81140000;
constexpr uint32_t kPositionMatrix = 0x81140040;
constexpr uint32_t kMovedMatrix = 0x81140080;
constexpr uint32_t kGatherPipe = 0xCC008000;
constexpr uint32_t kVaPos = 9;
constexpr uint32_t kVaClr0 = 11;
constexpr uint32_t kTriangles = 0x90;
constexpr uint32_t kPerspective = 0;
constexpr uint32_t kPnMtx0 = 0;
constexpr uint32_t kPnMtx1 = 3;
constexpr uint32_t kColor0A0 = 4;
constexpr uint32_t kNull = 0xFF;
constexpr uint32_t kPassColour = 4;
// The drawn frames of the textured, the display-list and the copy scene.
constexpr uint32_t kTexturedScene = 30;
constexpr uint32_t kDisplayListScene = 40;
constexpr uint32_t kCopyScene = 50;
constexpr uint32_t kSceneFrames = 10;

// stfs of a row-major position matrix: the identity moved by (dx, 0, -1), one unit in front of the eye.
void StorePositionMatrix(uint32_t matrix, float dx) {
  for (uint32_t row = 0; row < 3; ++row) {
    for (uint32_t column = 0; column < 4; ++column) {
      float value = row == column ? 1.0f : 0.0f;
      if (column == 3) value = row == 0 ? dx : row == 2 ? -1.0f : 0.0f;
      PpcStoreFloat32Computed(matrix + 16 * row + 4 * column, value);
    }
  }
}

// stfs of a perspective projection that keeps x and y of points one unit in front (w = -z = 1) and puts their
// depth at -0.5, the middle of the clip range.
void StoreProjection(uint32_t matrix) {
  for (uint32_t row = 0; row < 4; ++row) {
    for (uint32_t column = 0; column < 4; ++column) {
      float value = row == column && row < 2 ? 1.0f : 0.0f;
      if (row == 2 && column == 3) value = -0.5f;
      if (row == 3 && column == 2) value = -1.0f;
      PpcStoreFloat32Computed(matrix + 16 * row + 4 * column, value);
    }
  }
}
}  // namespace

// Demo_GxSetup: GXInit(fifo, size) ; GXClearVtxDesc ; POS and CLR0 direct ; format 0: XYZ F32, RGBA8.
void func_80008800(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1)
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  GxInit(ctx, kGxFifo, kGxFifoSize, 0x80008818);
  GxClearVtxDesc(ctx, 0x8000881C);
  GxSetVtxDesc(ctx, kVaPos, 1, 0x80008828);
  GxSetVtxDesc(ctx, kVaClr0, 1, 0x80008834);
  GxSetVtxAttrFmt(ctx, 0, kVaPos, 1, 4, 0x8000884C);
  GxSetVtxAttrFmt(ctx, 0, kVaClr0, 1, 5, 0x80008864);
  // bl Demo_GxSetupShading
  Call(ctx, 0x80008868, &func_80008A00);
  // lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_GxDrawFrame(frame): frames 30-39 draw the textured scene, 40-49 the display-list scene, 50-59 the copy
// scene; the others a red-green-blue triangle through GXBegin, and a second one as a raw draw command in the pipe,
// moved with the frame by position matrix 1. Both are wound clockwise on screen, the front face that GXInit's back
// culling keeps.
void func_80008880(CpuContext* ctx) {
  // addi r0,r3,-30 ; cmplwi r0,10 ; bge 1f ; b Demo_GxTexturedFrame
  if (ctx->r[3] - kTexturedScene < kSceneFrames) {
    func_80009000(ctx);
    return;
  }
  // 1: addi r0,r3,-40 ; cmplwi r0,10 ; bge 2f ; b Demo_DlSceneDrawFrame
  if (ctx->r[3] - kDisplayListScene < kSceneFrames) {
    func_80009500(ctx);
    return;
  }
  // 2: addi r0,r3,-50 ; cmplwi r0,10 ; bge 3f ; b Demo_CopySceneFrame
  if (ctx->r[3] - kCopyScene < kSceneFrames) {
    func_80009800(ctx);
    return;
  }
  // 3:
  uint32_t r1 = ctx->r[1];
  const uint32_t frame = ctx->r[3];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1)
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  GxSetCurrentMtx(ctx, kPnMtx0, 0x8000889C);
  GxBegin(ctx, kTriangles, 0, 3, 0x800088A4);
  PutVertex(-0.5f, -0.5f, 0.0f, 0xFF0000FF);
  PutVertex(0.0f, 0.5f, 0.0f, 0x0000FFFF);
  PutVertex(0.5f, -0.5f, 0.0f, 0x00FF00FF);
  const float dx = 0.05f * static_cast<float>(frame % 8);
  StorePositionMatrix(kMovedMatrix, dx);
  GxLoadPosMtxImm(ctx, kMovedMatrix, kPnMtx1, 0x80008940);
  GxSetCurrentMtx(ctx, kPnMtx1, 0x80008948);
  // li r0,0x90 ; stb r0,0(pipe) ; li r0,3 ; sth r0,0(pipe)
  PpcStoreComputed<uint8_t>(kGatherPipe, kTriangles);
  PpcStoreComputed<uint16_t>(kGatherPipe, 3);
  PutVertex(-0.9f, 0.6f, 0.0f, 0xFFFF00FF);
  PutVertex(-0.75f, 0.9f, 0.0f, 0xFF00FFFF);
  PutVertex(-0.6f, 0.6f, 0.0f, 0x00FFFFFF);
  GxSetCurrentMtx(ctx, kPnMtx0, 0x800089E0);
  // lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_GxSetupShading: the vertex colour through one colour channel and one TEV stage, no textures; a perspective
// projection that shows the unit square one unit in front of the eye, and a position matrix that puts it there.
void func_80008A00(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1)
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  GxSetNumChans(ctx, 1, 0x80008A18);
  GxSetChanCtrl(ctx, {kColor0A0, 0, 0, 1, 0, 0, 2}, 0x80008A3C);
  GxSetNumTexGens(ctx, 0, 0x80008A44);
  GxSetNumTevStages(ctx, 1, 0x80008A4C);
  GxSetTevOrder(ctx, 0, kNull, kNull, kColor0A0, 0x80008A60);
  GxSetTevOp(ctx, 0, kPassColour, 0x80008A6C);
  StoreProjection(kProjection);
  StorePositionMatrix(kPositionMatrix, 0.0f);
  GxSetProjection(ctx, kProjection, kPerspective, 0x80008B00);
  GxLoadPosMtxImm(ctx, kPositionMatrix, kPnMtx0, 0x80008B0C);
  GxSetCurrentMtx(ctx, kPnMtx0, 0x80008B14);
  // lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}
