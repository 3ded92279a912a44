// game: the textured scene: six quads, one per texture-format family (RGBA8, RGB5A3, I8, IA8, CMPR and C8 with a
// palette), whose images the game builds in its BSS in the GX tiled layouts and flushes from the data cache; the
// texture and palette objects go through the GX library, one texture generator and one modulating TEV stage
// sample them, and at one frame the game repaints the RGBA8 image and stores it from the cache.
#include "cpu/translated_code.h"
#include "functions/demo_support.h"
#include "functions/functions.h"

using namespace DemoSupport;

namespace {
// BSS: the six 8 x 8 images (0x100 apart), the palette, the texture objects (32 bytes each), the palette object.
constexpr uint32_t kImages = 0x81150000;
constexpr uint32_t kImageStride = 0x100;
constexpr uint32_t kPalette = 0x81150600;
constexpr uint32_t kImageBytes = 0x620;
constexpr uint32_t kTexObjs = 0x81151000;
constexpr uint32_t kTlutObj = 0x81151100;
constexpr uint32_t kRgba8Bytes = 256;
constexpr uint32_t kSide = 8;
constexpr uint32_t kQuadCount = 6;
constexpr uint32_t kPaletteEntries = 16;
constexpr uint32_t kFirstFrame = 30;
constexpr uint32_t kRepaintFrame = 35;

constexpr uint32_t kVtxFmt = 1;
constexpr uint32_t kVaPos = 9;
constexpr uint32_t kVaClr0 = 11;
constexpr uint32_t kVaTex0 = 13;
constexpr uint32_t kQuads = 0x80;
constexpr uint32_t kColor0A0 = 4;
constexpr uint32_t kModulate = 0;
constexpr uint32_t kTexMtx2x4 = 1;
constexpr uint32_t kTexGenSrcTex0 = 4;
constexpr uint32_t kIdentity = 60;
constexpr uint32_t kPostIdentity = 125;
constexpr uint32_t kNear = 0;
constexpr uint32_t kTlutRgb565 = 1;
constexpr uint32_t kTexFormats[kQuadCount] = {6, 5, 1, 3, 14, 9};  // RGBA8, RGB5A3, I8, IA8, CMPR, C8

// Offset of texel (x, y) in an 8 x 8 image of 4 x 4 tiles (tileBytes each, 2 bytes a texel) or of 8 x 4 tiles
// of bytes.
uint32_t Tile4x4(uint32_t x, uint32_t y, uint32_t tileBytes) {
  return tileBytes * ((y / 4) * 2 + x / 4) + 2 * ((y % 4) * 4 + x % 4);
}
uint32_t Tile8x4(uint32_t x, uint32_t y) { return (y / 4) * 32 + (y % 4) * 8 + x; }

// The RGBA8 image: four quadrants, red, green, blue and white, or yellow, cyan, magenta and black once repainted.
void StoreRgba8Image(bool repainted) {
  constexpr uint32_t kFirst[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  constexpr uint32_t kSecond[4] = {0xFFFF00, 0x00FFFF, 0xFF00FF, 0x000000};
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      const uint32_t rgb = (repainted ? kSecond : kFirst)[(y / 4) * 2 + x / 4];
      // Each 4 x 4 tile: 16 alpha-red pairs, then 16 green-blue pairs.
      const uint32_t at = kImages + 64 * ((y / 4) * 2 + x / 4) + 2 * ((y % 4) * 4 + x % 4);
      PpcStoreDirect<uint16_t>(at, static_cast<uint16_t>(0xFF00 | rgb >> 16));
      PpcStoreDirect<uint16_t>(at + 32, static_cast<uint16_t>(rgb & 0xFFFF));
    }
  }
}

void StoreImages() {
  StoreRgba8Image(false);
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      // RGB5A3: opaque stripes two texels wide, yellow and purple.
      PpcStoreDirect<uint16_t>(kImages + kImageStride + Tile4x4(x, y, 32), (x / 2) % 2 == 0 ? 0xFFE0 : 0xC01F);
      // I8: a ramp from dark to light, left to right.
      PpcStoreDirect<uint8_t>(kImages + 2 * kImageStride + Tile8x4(x, y), static_cast<uint8_t>(16 + 32 * x));
      // IA8: an opaque checker of white and dark grey (alpha byte first).
      PpcStoreDirect<uint16_t>(kImages + 3 * kImageStride + Tile4x4(x, y, 32), (x + y) % 2 == 0 ? 0xFFFF : 0xFF40);
      // C8: diagonal stripes through the first four palette entries.
      PpcStoreDirect<uint8_t>(kImages + 5 * kImageStride + Tile8x4(x, y), static_cast<uint8_t>((x / 2 + y / 2) % 4));
    }
  }
  // CMPR: one 8 x 8 block of four sub-blocks, red and blue blended left to right in the first and last, right to
  // left in the other two.
  for (uint32_t sub = 0; sub < 4; ++sub) {
    const uint32_t at = kImages + 4 * kImageStride + 8 * sub;
    PpcStoreDirect<uint16_t>(at, 0xF800);
    PpcStoreDirect<uint16_t>(at + 2, 0x001F);
    PpcStoreDirect<uint32_t>(at + 4, sub == 0 || sub == 3 ? 0x2D2D2D2D : 0x78787878);
  }
  // The palette, RGB565: orange, cyan, magenta, dark green, then black.
  constexpr uint16_t kColours[4] = {0xFD00, 0x07FF, 0xF81F, 0x0400};
  for (uint32_t i = 0; i < kPaletteEntries; ++i) PpcStoreDirect<uint16_t>(kPalette + 2 * i, i < 4 ? kColours[i] : 0);
}
}  // namespace

// Demo_GxTexturedFrame(frame): textures built at the first frame and repainted at the sixth; every frame the
// texturing state, the palette, then each object loaded into map 0 and its quad drawn; the untextured state of
// the vertex-coloured scene put back at the end.
void func_80009000(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  const uint32_t frame = ctx->r[3];
  // stwu r1,-32(r1) ; mflr r0 ; stw r0,36(r1) ; stw r31,28(r1)
  PpcStoreDirect<uint32_t>(r1 - 32, r1);
  r1 -= 32;
  PpcStoreDirect<uint32_t>(r1 + 36, ctx->lr);
  PpcStoreDirect<uint32_t>(r1 + 28, ctx->r[31]);
  ctx->r[1] = r1;
  // cmplwi r3,30 ; bne 1f ; bl Demo_GxBuildTextures
  if (frame == kFirstFrame) Call(ctx, 0x80009034, &func_80009100);
  // 1: cmplwi r3,35 ; bne 2f ; bl Demo_GxRepaintTexture
  if (frame == kRepaintFrame) Call(ctx, 0x80009040, &func_80009200);
  // 2: bl Demo_GxSetupTexturing ; GXLoadTlut(&tlutObj, GX_TLUT0)
  Call(ctx, 0x80009044, &func_80009280);
  GxLoadTlut(ctx, kTlutObj, 0, 0x80009054);
  for (uint32_t r31 = 0; r31 < kQuadCount; ++r31) {
    ctx->r[31] = r31;
    GxLoadTexObj(ctx, kTexObjs + 32 * r31, 0, 0x80009068);
    // mr r3,r31 ; bl Demo_GxDrawTexturedQuad
    ctx->r[3] = r31;
    Call(ctx, 0x80009070, &func_80009300);
  }
  // GXClearVtxDesc ; POS and CLR0 direct ; bl Demo_GxSetupShading
  GxClearVtxDesc(ctx, 0x80009084);
  GxSetVtxDesc(ctx, kVaPos, 1, 0x80009090);
  GxSetVtxDesc(ctx, kVaClr0, 1, 0x8000909C);
  Call(ctx, 0x800090A0, &func_80008A00);
  // lwz r31,28(r1) ; lwz r0,36(r1) ; mtlr r0 ; addi r1,r1,32 ; blr
  ctx->r[31] = PpcLoad<uint32_t>(r1 + 28);
  ctx->lr = PpcLoad<uint32_t>(r1 + 36);
  ctx->r[1] = r1 + 32;
}

// Demo_GxBuildTextures: the images and the palette stored and flushed, the palette object and the six texture
// objects initialised, each sampled with nearest filtering.
void func_80009100(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-32(r1) ; mflr r0 ; stw r0,36(r1) ; stw r31,28(r1)
  PpcStoreDirect<uint32_t>(r1 - 32, r1);
  r1 -= 32;
  PpcStoreDirect<uint32_t>(r1 + 36, ctx->lr);
  PpcStoreDirect<uint32_t>(r1 + 28, ctx->r[31]);
  ctx->r[1] = r1;
  StoreImages();
  DcFlushRange(ctx, kImages, kImageBytes, 0x8000914C);
  GxInitTlutObj(ctx, kTlutObj, kPalette, kTlutRgb565, kPaletteEntries, 0x80009160);
  for (uint32_t r31 = 0; r31 < kQuadCount; ++r31) {
    ctx->r[31] = r31;
    const uint32_t obj = kTexObjs + 32 * r31;
    const uint32_t image = kImages + kImageStride * r31;
    if (kTexFormats[r31] == 9) {
      GxInitTexObjCI(ctx, {obj, image, kSide, kSide, kTexFormats[r31], 0, 0, 0}, 0, 0x80009190);
    } else {
      GxInitTexObj(ctx, {obj, image, kSide, kSide, kTexFormats[r31], 0, 0, 0}, 0x800091A8);
    }
    GxInitTexObjLOD(ctx, obj, kNear, kNear, 0.0f, 0.0f, 0.0f, 0x800091C8);
  }
  // lwz r31,28(r1) ; lwz r0,36(r1) ; mtlr r0 ; addi r1,r1,32 ; blr
  ctx->r[31] = PpcLoad<uint32_t>(r1 + 28);
  ctx->lr = PpcLoad<uint32_t>(r1 + 36);
  ctx->r[1] = r1 + 32;
}

// Demo_GxRepaintTexture: the RGBA8 image rewritten by the CPU and stored from the data cache.
void func_80009200(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1)
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  StoreRgba8Image(true);
  DcStoreRange(ctx, kImages, kRgba8Bytes, 0x8000925C);
  // lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_GxSetupTexturing: direct position, colour and texture coordinate in format 1, one texture coordinate
// from TEX0 through the identity, one stage modulating the vertex colour by texture map 0.
void func_80009280(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1)
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  GxClearVtxDesc(ctx, 0x80009298);
  GxSetVtxDesc(ctx, kVaPos, 1, 0x800092A0);
  GxSetVtxDesc(ctx, kVaClr0, 1, 0x800092A8);
  GxSetVtxDesc(ctx, kVaTex0, 1, 0x800092B0);
  GxSetVtxAttrFmt(ctx, kVtxFmt, kVaPos, 1, 4, 0x800092B8);
  GxSetVtxAttrFmt(ctx, kVtxFmt, kVaClr0, 1, 5, 0x800092C0);
  GxSetVtxAttrFmt(ctx, kVtxFmt, kVaTex0, 1, 4, 0x800092C8);
  GxSetNumTexGens(ctx, 1, 0x800092D0);
  GxSetTexCoordGen2(ctx, {0, kTexMtx2x4, kTexGenSrcTex0, kIdentity, 0, kPostIdentity}, 0x800092D8);
  GxSetTevOrder(ctx, 0, 0, 0, kColor0A0, 0x800092E0);
  GxSetTevOp(ctx, 0, kModulate, 0x800092E8);
  // lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_GxDrawTexturedQuad(index): quad `index` of a grid of three columns and two rows, wound clockwise on
// screen, the whole texture across it.
void func_80009300(CpuContext* ctx) {
  const uint32_t index = ctx->r[3];
  const float x0 = -0.9f + 0.625f * static_cast<float>(index % 3);
  const float x1 = x0 + 0.55f;
  const float y1 = index < 3 ? 0.8f : -0.1f;
  const float y0 = y1 - 0.7f;
  GxBegin(ctx, kQuads, kVtxFmt, 4, 0x80009340);
  PutTexturedVertex(x0, y0, 0.0f, 1.0f);
  PutTexturedVertex(x0, y1, 0.0f, 0.0f);
  PutTexturedVertex(x1, y1, 1.0f, 0.0f);
  PutTexturedVertex(x1, y0, 1.0f, 1.0f);
}
