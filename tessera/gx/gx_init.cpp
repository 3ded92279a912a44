// GXInit's reset and the setter calls that establish the console's default state.
#include "tessera/gx/gx_init.h"

#include "tessera/gx/gx_commands.h"
#include "tessera/gx/gx_copy.h"
#include "tessera/gx/gx_indirect.h"
#include "tessera/gx/gx_lighting.h"
#include "tessera/gx/gx_pixel.h"
#include "tessera/gx/gx_shadow.h"
#include "tessera/gx/gx_sync.h"
#include "tessera/gx/gx_tev.h"
#include "tessera/gx/gx_texgen.h"
#include "tessera/gx/gx_transform.h"
#include "tessera/gx/gx_vertex_desc.h"

using namespace tessera::gx;

namespace {
// Builds the GX start state: GXInit clears the shadow block, readies the FIFO, presets the shadow
// words and then runs the ordinary setters in groups. The presets must come first, because the
// setters change only fields inside a word and then send it whole, register number included. This
// one FIFO object serves as both CPU and GP FIFO and is what GXInit returns.
GXFifoObj sFifoObj;

// The built-in 640 x 480 interlaced render mode.
struct RenderMode {
  uint16_t fbWidth = 640, efbHeight = 480, xfbHeight = 480, viHeight = 480;
  bool fieldRendering = false, antiAlias = false;
  uint8_t samplePattern[12][2];
  // The seven weights add up to 64.
  uint8_t verticalFilter[7] = {8, 8, 10, 12, 10, 8, 8};
};
RenderMode ntsc_480_int_df() {
  RenderMode mode;
  // samplePattern has no default initialiser, so its values would be indeterminate without this
  // loop.
  for (auto& sample : mode.samplePattern) sample[0] = sample[1] = 6;
  return mode;
}

// Puts each register's number in the top byte of its shadow word, which lets write_bp take the
// word alone. genMode stays 0 because its register number is 0.
void preset_register_words() {
  GXData& d = *__gx;
  d.genMode = 0;
  // The low byte starts full, so the first __GXUpdateBPMask with no indirect stages computes 0,
  // sees a difference and sends the word.
  d.bpMask = 0x0F0000FF;
  d.lpSize = 0x22000000;
  for (uint32_t k = 0; k < 8; ++k) {
    d.tref[k] = (0x28 + k) << 24;
    d.tevKsel[k] = (0xF6 + k) << 24;
    // S and T size registers alternate: coordinate 2 uses 0x34 and 0x35.
    d.suTs0[k] = (0x30 + 2 * k) << 24;
    d.suTs1[k] = (0x31 + 2 * k) << 24;
  }
  for (uint32_t i = 0; i < 16; ++i) {
    d.tevc[i] = (0xC0 + 2 * i) << 24;
    d.teva[i] = (0xC1 + 2 * i) << 24;
    // 0xFF means no texture map; __GXSetSUTexRegs skips such stages.
    d.stageTexMap[i] = 0xFF;
  }
  d.iref = 0x27000000;
  d.suScis0 = 0x20000000;
  d.suScis1 = 0x21000000;
  d.cmode0 = 0x41000000;
  d.cmode1 = 0x42000000;
  d.zmode = 0x40000000;
  d.peCtrl = 0x43000000;
  d.indTexScale0 = 0x25000000;
  d.indTexScale1 = 0x26000000;
  d.dirtyState = 0;
  d.dirtyVat = 0;
}

void default_transforms() {
  static constexpr float kIdentity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  // Each generator takes its own input coordinate (source 4 + i) through matrices 60 and 125,
  // which are loaded with the identity further down.
  for (uint32_t i = 0; i < 8; ++i) GXSetTexCoordGen2(i, 1, 4 + i, 60, false, 125);
  GXSetNumTexGens(1);
  GXClearVtxDesc();
  GXInvalidateVtxCache();
  GXSetLineWidth(6, 0);
  GXSetPointSize(6, 0);
  for (uint32_t i = 0; i < 8; ++i) GXEnableTexOffsets(i, false, false);
  GXLoadPosMtxImm(kIdentity, 0);
  GXLoadNrmMtxImm(kIdentity, 0);
  GXSetCurrentMtx(0);
  GXLoadTexMtxImm(kIdentity, 60, 0);
  GXLoadTexMtxImm(kIdentity, 125, 0);
  GXSetViewport(0, 0, 640, 480, 0, 1);
  GXSetCoPlanar(false);
  GXSetCullMode(2);
  GXSetClipMode(0);
  GXSetScissor(0, 0, 640, 480);
}

void default_lighting() {
  GXSetNumChans(0);
  for (uint32_t channel : {4u, 5u}) {
    // Lighting off, material from the vertex colour, no attenuation: the control word comes out as
    // 0x401.
    GXSetChanCtrl(channel, false, 0, 1, 0, 0, 2);
    GXSetChanAmbColor(channel, GXColor{0, 0, 0, 0});
    GXSetChanMatColor(channel, GXColor{0xFF, 0xFF, 0xFF, 0xFF});
  }
}

void default_tev() {
  GXInvalidateTexAll();
  // The first eight stages pair map i with coordinate i; the other eight get 0xFF, no texture and
  // no channel.
  for (uint32_t i = 0; i < 8; ++i) GXSetTevOrder(i, i, i, 4);
  for (uint32_t i = 8; i < 16; ++i) GXSetTevOrder(i, 0xFF, 0xFF, 0xFF);
  GXSetNumTevStages(1);
  GXSetTevOp(0, 3);
  GXSetAlphaCompare(7, 0, 0, 7, 0);
  GXSetZTexture(0, 0x11, 0);
  for (uint32_t i = 0; i < 16; ++i) {
    GXSetTevKColorSel(i, 6);
    GXSetTevKAlphaSel(i, 0);
    GXSetTevSwapMode(i, 0, 0);
  }
  // Table 0 keeps the component order. Tables 1 to 3 spread one component over the three colour
  // outputs and keep alpha.
  GXSetTevSwapModeTable(0, 0, 1, 2, 3);
  GXSetTevSwapModeTable(1, 0, 0, 0, 3);
  GXSetTevSwapModeTable(2, 1, 1, 1, 3);
  GXSetTevSwapModeTable(3, 2, 2, 2, 3);
  for (uint32_t i = 0; i < 16; ++i) GXSetTevDirect(i);
  GXSetNumIndStages(0);
  for (uint32_t k = 0; k < 4; ++k) GXSetIndTexCoordScale(k, 0, 0);
}

void default_pixel_engine() {
  GXSetFog(0, 0.0f, 1.0f, 0.1f, 1.0f, GXColor{0, 0, 0, 0});
  GXSetFogRangeAdj(false, 0, nullptr);
  GXSetBlendMode(0, 4, 5, 0);
  GXSetColorUpdate(true);
  GXSetAlphaUpdate(true);
  GXSetZMode(true, 3, true);
  GXSetZCompLoc(true);
  GXSetDither(true);
  GXSetDstAlpha(false, 0);
  GXSetPixelFmt(0, 0);
  GXSetFieldMask(true, true);
}

void default_copies() {
  const RenderMode mode = ntsc_480_int_df();
  // Twice 480 is not 480, so the half-aspect argument is false.
  GXSetFieldMode(mode.fieldRendering, 2 * mode.xfbHeight == mode.viHeight);
  GXSetDispCopySrc(0, 0, mode.fbWidth, mode.efbHeight);
  GXSetDispCopyDst(mode.fbWidth, mode.efbHeight);
  // Both heights are converted first, since integer division would drop a fractional scale; here
  // the result is 1.
  GXSetDispCopyYScale(static_cast<float>(mode.xfbHeight) / static_cast<float>(mode.efbHeight));
  GXSetCopyFilter(mode.antiAlias, mode.samplePattern, true, mode.verticalFilter);
  GXSetDispCopyGamma(0);
}
}  // namespace

// Both arguments are ignored; the FIFO is the static object above.
GXFifoObj* GXInit(void*, uint32_t) {
  sGXData = {};
  __gx->saveContext = 1;
  // Must precede the first queued write.
  fifo::init();
  GXSetCPUFifo(&sFifoObj);
  GXSetGPFifo(&sFifoObj);

  preset_register_words();
  for (uint32_t f = 0; f < 8; ++f) {
    // The bits are kept in the shadow too, because __GXSetVAT later sends whole words and would
    // otherwise clear them.
    __gx->vatA[f] |= 1u << 30;
    __gx->vatB[f] |= 1u << 31;
    write_cp(static_cast<uint8_t>(cp_reg::VertexFormatB + f), __gx->vatB[f]);
  }
  write_xf(0x1000, 0x3Fu);
  write_xf(0x1012, 1u);
  write_bp(0x58, 0x0F);

  GXSetCopyClear(GXColor{0x40, 0x40, 0x40, 0xFF}, 0xFFFFFF);
  default_transforms();
  default_lighting();
  default_tev();
  default_pixel_engine();
  default_copies();
  return &sFifoObj;
}

void GXInvalidateTexAll() { write_extension(tessera_cmd::InvalidateStaticTextures); }
