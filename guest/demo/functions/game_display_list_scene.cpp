// game: the display-list scene. At its first frame a list is recorded once into a buffer of the game's BSS (a
// two-triangle square through GXBegin and the pipe, between GXBeginDisplayList and GXEndDisplayList, its colours
// indices into a table the code fills); every frame replays it with GXCallDisplayList and draws a layout quad
// through the layout library's DrawQuad.
#include "cpu/translated_code.h"
#include "functions/demo_support.h"
#include "functions/functions.h"

using namespace DemoSupport;

namespace {
// BSS: the list buffer (32-byte aligned), its recorded size, and the quad's base point, size and corner colours.
constexpr uint32_t kListBuffer = 0x81180000;
constexpr uint32_t kListBufferSize = 0x100;
constexpr uint32_t kListSize = 0x81180100;
constexpr uint32_t kQuadBase = 0x81180120;
constexpr uint32_t kQuadSize = 0x81180128;
constexpr uint32_t kQuadColours = 0x81180140;
constexpr uint32_t kSquareColours = 0x81180180;
constexpr uint32_t kGatherPipe = 0xCC008000;
constexpr uint32_t kFirstFrame = 40;
constexpr uint32_t kVaPos = 9;
constexpr uint32_t kVaClr0 = 11;
constexpr uint32_t kDirect = 1;
constexpr uint32_t kIndex8 = 2;
constexpr uint32_t kTriangles = 0x90;
constexpr uint32_t kXy = 0;
constexpr uint32_t kXyz = 1;
constexpr uint32_t kF32 = 4;

// The square's corner colours, bottom-left, top-left, top-right, bottom-right.
constexpr uint32_t kCornerColours[4] = {0xFF4000FF, 0x40FF00FF, 0x0040FFFF, 0xFFFFFFFF};

void PutVertex(float x, float y, uint8_t colour) {
  PpcStoreFloat32Computed(kGatherPipe, x);
  PpcStoreFloat32Computed(kGatherPipe, y);
  PpcStoreFloat32Computed(kGatherPipe, 0.0f);
  PpcStoreComputed<uint8_t>(kGatherPipe, colour);
}
}  // namespace

// Demo_DlRecordSquare: the colour table filled ; GXBeginDisplayList(buffer) ; GXBegin(triangles, 0, 6) ; six
// vertices to the pipe ; size = GXEndDisplayList() ; the quad's records stored beside it.
void func_80009400(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1)
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  for (uint32_t i = 0; i < 4; ++i) PpcStoreDirect<uint32_t>(kSquareColours + 4 * i, kCornerColours[i]);
  ctx->r[3] = kListBuffer;
  ctx->r[4] = kListBufferSize;
  Call(ctx, 0x8000941C, &InvokeDirectCpu<0x800397A0>);
  GxBegin(ctx, kTriangles, 0, 6, 0x8000942C);
  PutVertex(-0.8f, -0.4f, 0);
  PutVertex(-0.8f, 0.4f, 1);
  PutVertex(-0.1f, 0.4f, 2);
  PutVertex(-0.8f, -0.4f, 0);
  PutVertex(-0.1f, 0.4f, 2);
  PutVertex(-0.1f, -0.4f, 3);
  Call(ctx, 0x800094A0, &InvokeDirectCpu<0x80039860>);
  // stw r3,listSize
  PpcStoreDirect<uint32_t>(kListSize, ctx->r[3]);
  // The quad from (0.1, 0.4), 0.7 wide and 0.8 high; corners top-left, top-right, bottom-left, bottom-right.
  PpcStoreFloat32Computed(kQuadBase, 0.1f);
  PpcStoreFloat32Computed(kQuadBase + 4, 0.4f);
  PpcStoreFloat32Computed(kQuadSize, 0.7f);
  PpcStoreFloat32Computed(kQuadSize + 4, 0.8f);
  PpcStoreDirect<uint32_t>(kQuadColours, 0xFFFF00FF);
  PpcStoreDirect<uint32_t>(kQuadColours + 4, 0x00FFFFFF);
  PpcStoreDirect<uint32_t>(kQuadColours + 8, 0xFF00FFFF);
  PpcStoreDirect<uint32_t>(kQuadColours + 12, 0x202020FF);
  // lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_DlSceneDrawFrame(frame): colour 0 indexed into the table; records the list at the scene's first frame and
// replays it; then the layout quad with colour 0 direct and format 0 as the layout library sets it (XY F32
// positions, RGBA8 colours, no texture), and format 0 back to XYZ.
void func_80009500(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  const uint32_t frame = ctx->r[3];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1)
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  GxSetVtxDesc(ctx, kVaClr0, kIndex8, 0x80009520);
  // GXSetArray(GX_VA_CLR0, colours, 4)
  ctx->r[3] = kVaClr0;
  ctx->r[4] = kSquareColours;
  ctx->r[5] = 4;
  Call(ctx, 0x80009530, &InvokeDirectCpu<0x80034900>);
  // cmplwi frame,40 ; bne replay ; bl Demo_DlRecordSquare (the frame kept from r3 at entry)
  if (frame == kFirstFrame) {
    ctx->lr = 0x80009538;
    func_80009400(ctx);
  }
  // replay: lis r3,buffer ; lwz r4,listSize ; bl GXCallDisplayList
  ctx->r[3] = kListBuffer;
  ctx->r[4] = PpcLoad<uint32_t>(kListSize);
  Call(ctx, 0x80009548, &InvokeDirectCpu<0x80039910>);
  GxSetVtxDesc(ctx, kVaClr0, kDirect, 0x80009554);
  GxSetVtxAttrFmt(ctx, 0, kVaPos, kXy, kF32, 0x80009560);
  // DrawQuad(&base, &size, 0 coordinate sets, null, colours)
  ctx->r[3] = kQuadBase;
  ctx->r[4] = kQuadSize;
  ctx->r[5] = 0;
  ctx->r[6] = 0;
  ctx->r[7] = kQuadColours;
  Call(ctx, 0x80009578, &InvokeDirectCpu<0x801A2E60>);
  GxSetVtxAttrFmt(ctx, 0, kVaPos, kXyz, kF32, 0x8000958C);
  // lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}
