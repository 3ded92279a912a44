// The game's pixel-engine, TEV, indirect-texturing, channel and light calls, forwarded to the graphics layer in
// its host form at once. Guest thread only.
#pragma once

#include <cstdint>

#include "tessera/core/gx_types.h"

// A GXColor word as read big-endian from guest memory (red in the top byte) in the host colour's byte order.
GXColor DecodeGxColor(uint32_t word);

extern "C" {
// Receives the guest's GX state calls with C linkage and passes them on in call order. Arguments
// are raw guest words apart from the fog distances, and they come in three kinds: plain values,
// flags where nonzero means on, and guest addresses for matrices, lights and colours. Nothing is
// returned, so a caller cannot tell a dropped call from a forwarded one; a capped warning is the
// only sign.
void GX__SetNumIndStages_80038440(uint32_t stages);
// A coord or map of 255 is taken as 0.
void GX__SetIndTexOrder_80038370(uint32_t indStage, uint32_t coord, uint32_t map);
void GX__SetIndTexCoordScale_80038270(uint32_t indStage, uint32_t scaleS, uint32_t scaleT);
// `matrix` is the guest address of six floats, 24 bytes in all; the low byte of `scaleExp` is read
// as signed.
void GX__SetIndTexMtx_80038130(uint32_t id, uint32_t matrix, uint32_t scaleExp);
void GX__SetTevDirect_80038460(uint32_t stage);
// A stage above 15 or an indirect stage above 3 is clamped to that limit and still takes effect.
void GX__SetTevIndWarp_800384b0(uint32_t stage, uint32_t indStage, uint32_t signedOffset, uint32_t replace,
                                uint32_t mtx);
// Clamps its two stage indices as the warp call does; `addPrev` and `utcLod` are flags.
void GX__SetTevIndirect_800380c0(uint32_t stage, uint32_t indStage, uint32_t format, uint32_t bias, uint32_t mtx,
                                 uint32_t wrapS, uint32_t wrapT, uint32_t addPrev, uint32_t utcLod,
                                 uint32_t alphaSel);
// `light` must be the guest address of a 64-byte object. Zero, or a range outside guest memory,
// drops the call.
void GX__LoadLightObjImm_80036AE0(uint32_t light, uint32_t lightMask);
// `color` is an address, here and in the material call below; both ask for an active frame first.
void GX__SetChanAmbColor_80036ba0(uint32_t channel, uint32_t color);
void GX__SetChanMatColor_80036C80(uint32_t channel, uint32_t color);
// Only the low eight bits of the count are used.
void GX__SetNumChans_80036d60(uint32_t count);
void GX__SetChanCtrl_80036D90(uint32_t channel, uint32_t enable, uint32_t ambSrc, uint32_t matSrc,
                              uint32_t lightMask, uint32_t diffFn, uint32_t attnFn);
void GX__SetBlendMode_800390f0(uint32_t type, uint32_t src, uint32_t dst, uint32_t op);
void GX__SetColorUpdate_80039140(uint32_t on);
void GX__SetAlphaUpdate_80039170(uint32_t on);
// `enable` and `update` are flags, `func` is a number.
void GX__SetZMode_800391A0(uint32_t enable, uint32_t func, uint32_t update);
void GX__SetZCompLoc_800391E0(uint32_t beforeTex);
void GX__SetPixelFmt_80039210(uint32_t pixelFmt, uint32_t zFmt);
void GX__SetDither_800392C0(uint32_t on);
// `alpha` is cut to its low eight bits.
void GX__SetDstAlpha_800392f0(uint32_t enable, uint32_t alpha);
// Mixed passing: the four distances are values, while `color` is a guest address.
void GX__SetFog_80038c50(uint32_t type, float startZ, float endZ, float nearZ, float farZ, uint32_t color);
// Also sets g_alphaCompareValid; the two references use eight bits each.
void GX__SetAlphaCompare_800389F0(uint32_t comp0, uint32_t ref0, uint32_t op, uint32_t comp1, uint32_t ref1);
void GX__SetZTexture_80038a30(uint32_t op, uint32_t format, uint32_t bias);
void GX__SetCullMode_80035ac0(uint32_t mode);
void GX__SetCoPlanar_80035b10(uint32_t on);
void GX__SetClipMode_80039f30(uint32_t mode);
// Accepts counts from 0 to 16; a larger one leaves the current count in place.
void GX__SetNumTevStages_80038c20(uint32_t count);
// Stages run from 0 to 15 in this and the other TEV stage setters; a larger one drops the call.
void GX__SetTevOp_80038580(uint32_t stage, uint32_t mode);
void GX__SetTevOrder_80038ac0(uint32_t stage, uint32_t coord, uint32_t map, uint32_t channel);
void GX__SetTevColorIn_80038620(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void GX__SetTevAlphaIn_80038660(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// `outReg` must be 0 to 3, or the whole call is dropped even with a valid stage.
void GX__SetTevColorOp_800386a0(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, uint32_t clamp,
                                uint32_t outReg);
void GX__SetTevAlphaOp_80038700(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, uint32_t clamp,
                                uint32_t outReg);
// `color` addresses four bytes, one per component.
void GX__SetTevColor_80038760(uint32_t reg, uint32_t color);
// `color` addresses eight bytes here, a signed 16-bit value per component, so the two colour calls
// cannot share a buffer layout.
void GX__SetTevColorS10_800387c0(uint32_t reg, uint32_t color);
// `id` runs from 0 to 3.
void GX__SetTevKColor_80038830(uint32_t id, uint32_t color);
void GX__SetTevKColorSel_80038890(uint32_t stage, uint32_t sel);
void GX__SetTevKAlphaSel_800388e0(uint32_t stage, uint32_t sel);
// `table` runs from 0 to 3; the component selectors are not checked.
void GX__SetTevSwapModeTable_80038970(uint32_t table, uint32_t r, uint32_t g, uint32_t b, uint32_t a);
// All three indices must be in range: 0 to 15 for the stage, 0 to 3 for the selectors.
void GX__SetTevSwapMode_80038930(uint32_t stage, uint32_t rasSel, uint32_t texSel);
}
