// The renderer's GX entry points as the bridge's default table.
#include "hle/gx/gx_api_table.h"

#include "tessera/commands/gx_register_decode.h"
#include "tessera/entry/gx.h"
#include "tessera/fifo/fifo.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/present.h"
#include "tessera/gx/gx_shadow.h"
#include "tessera/gx/gx_vertex_desc.h"
#include "tessera/textures/GXTexture.h"

namespace GxBridge {
namespace {
// The admission's raw draw, which refuses an unknown primitive instead of writing it into the command stream.
bool SubmitRawDraw(uint8_t primitive, GXVtxFmt fmt, const uint8_t* vertices, uint16_t count, uint32_t length) {
  // The table carries the primitive as a plain byte, so the cast to the renderer's enum happens
  // here. It checks nothing itself: the callee's answer goes straight back, and a false return
  // tells the caller that nothing was drawn.
  return tessera::gx::fifo::submit_raw_draw(static_cast<tessera::gx::GXPrimitive>(primitive), fmt, vertices, count,
                                            length);
}

// The entries are matched to the members of GxApi by position, so both lists must keep the same
// order. A swap between different signatures fails to compile, but copyDisp and copyTex, or
// setColorUpdate and setAlphaUpdate, share a signature and would trade places silently. Entries
// left off the end become null pointers without an error.
constexpr GxApi kRenderer{
    &GXInit,          &GXInitFifoBase,     &GXSetCPUFifo,     &GXSetGPFifo,          &GXSaveCPUFifo,
    &GXGetCPUFifo,    &GXDrawDone,         &GXCopyDisp,
    &GXCopyTex,       &GXDestroyCopyTex,   &tessera_flush_efb_copies_to_ram, &tessera_flush_efb_copy_to_ram,
    &GXSetDispCopySrc, &GXSetTexCopySrc,      &GXSetDispCopyDst,
    &GXSetTexCopyDst, &GXSetDispCopyFrame2Field, &GXSetCopyClamp, &GXSetCopyFilter,  &GXSetDispCopyGamma,
    &GXPixModeSync,   &__GXSetSUTexRegs,
    &GXClearBoundingBox, &GXFlush, &tessera_wait_for_frame_worker,
    &GXCallDisplayList, &GXApplyBPReg,     &GXSetVtxDesc,
    &GXClearVtxDesc,  &GXSetNumTexGens,    &GXSetTexCoordGen2, &GXEnableTexOffsets,  &GXSetLineWidth,
    &GXSetPointSize,  &GXSetTexCoordScaleManually,         &GXSetTexCoordBias,
    &GXSetVtxAttrFmt,      &GXSetAlphaCompare,
    &GXSetArray,      &SubmitRawDraw,      &GXBegin,              &GXEnd,
    &GXPosition3f32,  &GXPosition3u16,     &GXPosition3s16,   &GXPosition3u8,        &GXPosition3s8,
    &GXPosition2f32,  &GXPosition2u16,     &GXPosition2s16,   &GXPosition2u8,        &GXPosition2s8,
    &GXNormal3f32,    &GXNormal3u16,       &GXNormal3s16,     &GXNormal3u8,          &GXNormal3s8,
    &GXColor4u8,      &GXColor3u8,
    &GXTexCoord2f32,  &GXTexCoord2u16,     &GXTexCoord2s16,   &GXTexCoord2u8,        &GXTexCoord2s8,
    &GXTexCoord1f32,  &GXTexCoord1u16,     &GXTexCoord1s16,   &GXTexCoord1u8,        &GXTexCoord1s8,
    &GXMatrixIndex1u8,
    &GXInitTexObj,    &GXInitTexObjCI,     &GXInitTexObjLOD,  &GXInitTexObjData,     &GXInitTexObjWrapMode,
    &GXInitTexObjTlut, &GXInitTexObjUserData, &GXDestroyTexObj, &GXLoadTexObj,
    &GXInitTlutObj,   &GXLoadTlut,         &GXDestroyTlutObj,
    &GXSetSourceVtxDesc,
    &GXSetNumIndStages, &GXSetIndTexOrder, &GXSetIndTexCoordScale, &GXSetIndTexMtx, &GXSetTevDirect,
    &GXSetTevIndWarp, &GXSetTevIndirect, &GXLoadLightObjImm, &GXSetChanAmbColor, &GXSetChanMatColor,
    &GXSetNumChans, &GXSetChanCtrl, &GXSetBlendMode, &GXSetColorUpdate, &GXSetAlphaUpdate, &GXSetZMode,
    &GXSetZCompLoc, &GXSetPixelFmt, &GXSetDither, &GXSetDstAlpha, &GXSetFog, &GXSetZTexture, &GXSetCullMode,
    &GXSetCoPlanar, &GXSetClipMode, &GXSetNumTevStages, &GXSetTevOp, &GXSetTevOrder, &GXSetTevColorIn,
    &GXSetTevAlphaIn, &GXSetTevColorOp, &GXSetTevAlphaOp, &GXSetTevColor, &GXSetTevColorS10, &GXSetTevKColor,
    &GXSetTevKColorSel, &GXSetTevKAlphaSel, &GXSetTevSwapModeTable, &GXSetTevSwapMode,
};
}  // namespace

// Initialised from a constant address, so Gx() already works while other static objects are being
// constructed. It is one plain pointer for the whole process, without a lock, so a swap has to
// happen while no other thread is calling through it.
const GxApi* g_activeGxApi = &kRenderer;

// The initialiser list runs before the body, so previous_ takes the old table before the pointer
// is overwritten. The address of the argument is kept, not a copy.
ScopedGxApi::ScopedGxApi(const GxApi& api) : previous_(g_activeGxApi) { g_activeGxApi = &api; }
// Puts back what was in force at construction, which need not be the renderer's table: with A
// installed and B inside it, B's end returns to A and A's end to the default.
ScopedGxApi::~ScopedGxApi() { g_activeGxApi = previous_; }
}  // namespace GxBridge
