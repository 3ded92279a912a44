// Pixel, TEV, indirect, channel and light overrides: booleans normalised, guest structures read, table indices
// checked before the graphics layer sees them.
#include "hle/gx/gx_pixel_tev_overrides.h"

#include <algorithm>
#include <bit>
#include <initializer_list>

#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_capped_warning.h"
#include "hle/gx/gx_fifo_decoder.h"
#include "hle/gx/gx_frame_boundary.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "tessera/entry/gx.h"

namespace {
using GxBridge::Gx;

// Turns guest GX state calls into calls on the table returned by Gx(): flags become booleans by
// comparison with zero, narrow arguments are cast, and colours, matrices and lights given as guest
// addresses are read through Memory first. Setters for TEV stages, registers and swap tables build
// Check entries, each pairing a value with its inclusive limit and its warning, and drop the whole
// call when InRange fails. Two indirect setters clamp their indices instead. Many selector values
// pass on as given. State kept between calls is limited to the warning objects and
// g_alphaCompareValid.
struct Check {
  GxBridge::CappedWarning& warning;  // names the index
  uint32_t value;
  uint32_t limit;
};

// False (after the capped message) at the first value above its limit.
bool InRange(std::initializer_list<Check> checks) {
  // List order decides which warning appears: with stage 16 and register 9 both bad, the stage
  // alone is reported.
  for (const Check& check : checks) {
    // The limit itself passes, so stage 15 is accepted and 16 is not. The values are unsigned, so
    // a guest -1 arrives as 0xFFFFFFFF and fails as well.
    if (check.value > check.limit) {
      GxBridge::WarnCapped(check.warning, "{} out of range: {} (max {}), ignoring", check.warning.cause, check.value,
                           check.limit);
      // The call is dropped whether or not the message was still within its cap.
      return false;
    }
  }
  return true;
}

// These are highest indices, not counts: sixteen stages run from 0 to 15, while
// GX__SetNumTevStages compares a count with 16.
constexpr uint32_t kMaxStage = 15;
constexpr uint32_t kMaxRegister = 3;

// Each kind of index has its own object, so its messages are counted apart from the others.
// InRange prints the text given here as the subject, as in "TEV stage out of range: 16 (max 15),
// ignoring".
GxBridge::CappedWarning g_stageWarning{"TEV stage"}, g_registerWarning{"TEV register"},
    g_swapWarning{"TEV swap selector"}, g_konstWarning{"TEV konstant color"}, g_lightWarning{"GXLoadLightObjImm"},
    g_stageCountWarning{"GXSetNumTevStages"};

// The returned Check refers to a namespace-scope warning, so it can be copied into the list
// without outliving what it points to.
Check Stage(uint32_t stage) { return {g_stageWarning, stage, kMaxStage}; }
Check Register(uint32_t reg) { return {g_registerWarning, reg, kMaxRegister}; }
Check Swap(uint32_t sel) { return {g_swapWarning, sel, 3}; }

// Takes the guest address of a colour, not the packed colour, and reads its four bytes as one
// word.
GXColor ReadColor(uint32_t guestAddr) { return DecodeGxColor(Memory::Read32(guestAddr)); }

// Reinterprets the bits and does not convert the number: the word 0x3F800000 becomes 1.0f, not
// 1065353216.0f.
float ReadFloat(uint32_t guestAddr) { return std::bit_cast<float>(Memory::Read32(guestAddr)); }
}  // namespace

GXColor DecodeGxColor(uint32_t word) {
  // Each cast keeps the low eight bits after the shift, so no mask is needed: 0x11223344 gives red
  // 0x11, green 0x22, blue 0x33 and alpha 0x44.
  return {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
          static_cast<uint8_t>(word)};
}

// The count is not checked; the cast keeps its low eight bits, so 256 would arrive as 0.
extern "C" void GX__SetNumIndStages_80038440(uint32_t stages) { Gx().setNumIndStages(static_cast<uint8_t>(stages)); }

extern "C" void GX__SetIndTexOrder_80038370(uint32_t indStage, uint32_t coord, uint32_t map) {
  // A 255 in either argument is replaced by index 0, independently of the other: coord 255 with
  // map 3 arrives as 0 and 3. Other values pass unchecked.
  Gx().setIndTexOrder(indStage, coord == 255 ? 0 : coord, map == 255 ? 0 : map);
}

extern "C" void GX__SetIndTexCoordScale_80038270(uint32_t indStage, uint32_t scaleS, uint32_t scaleT) {
  Gx().setIndTexCoordScale(indStage, scaleS, scaleT);
}

extern "C" void GX__SetIndTexMtx_80038130(uint32_t id, uint32_t matrix, uint32_t scaleExp) {
  float m[2][3];
  // Six consecutive floats fill the matrix row by row: i = 4 reads matrix + 16 into m[1][1].
  for (uint32_t i = 0; i < 6; ++i) m[i / 3][i % 3] = ReadFloat(matrix + 4 * i);
  // The exponent is signed but travels in an unsigned word. The cast takes its low byte as signed,
  // so 0xFFFFFFFF reaches the graphics layer as -1.
  Gx().setIndTexMtx(id, m, static_cast<int8_t>(scaleExp));
}

extern "C" void GX__SetTevDirect_80038460(uint32_t stage) { Gx().setTevDirect(stage); }

extern "C" void GX__SetTevIndWarp_800384b0(uint32_t stage, uint32_t indStage, uint32_t signedOffset,
                                           uint32_t replace, uint32_t mtx) {
  // Indices too large are clamped here, not rejected, and no warning is given: stage 20 changes
  // stage 15, where the InRange setters would change nothing.
  Gx().setTevIndWarp(std::min(stage, kMaxStage), std::min(indStage, 3u), signedOffset != 0, replace != 0, mtx);
}

extern "C" void GX__SetTevIndirect_800380c0(uint32_t stage, uint32_t indStage, uint32_t format, uint32_t bias,
                                            uint32_t mtx, uint32_t wrapS, uint32_t wrapT, uint32_t addPrev,
                                            uint32_t utcLod, uint32_t alphaSel) {
  // Same clamping as the warp call. Only the two flags are normalised; format, bias, matrix, wraps
  // and alpha selector go on as given.
  Gx().setTevIndirect(std::min(stage, kMaxStage), std::min(indStage, 3u), format, bias, mtx, wrapS, wrapT,
                   addPrev != 0, utcLod != 0, alphaSel);
}

extern "C" void GX__LoadLightObjImm_80036AE0(uint32_t light, uint32_t lightMask) {
  // The last read below is the float at offset 0x3C, which ends at byte 64, so this one test
  // covers every read of the light.
  if (light == 0 || !Memory::Contains(light, 64)) {
    GxBridge::WarnCapped(g_lightWarning, "GXLoadLightObjImm: invalid GXLightObj @0x{:08X}", light);
    return;
  }
  // The host object is built field by field, because the guest's big-endian words cannot simply be
  // copied over it.
  GXLightObj host{};
  GXInitLightColor(&host, ReadColor(light + 0x0C));
  // Six consecutive floats from 0x10 to 0x24: three angle coefficients, then three distance
  // coefficients.
  GXInitLightAttn(&host, ReadFloat(light + 0x10), ReadFloat(light + 0x14), ReadFloat(light + 0x18),
                  ReadFloat(light + 0x1C), ReadFloat(light + 0x20), ReadFloat(light + 0x24));
  GXInitLightPos(&host, ReadFloat(light + 0x28), ReadFloat(light + 0x2C), ReadFloat(light + 0x30));
  // The direction changes sign on the way while the position above does not: a stored (0, 0, -1)
  // is handed over as (0, 0, 1).
  GXInitLightDir(&host, -ReadFloat(light + 0x34), -ReadFloat(light + 0x38), -ReadFloat(light + 0x3C));
  // The pointer refers to a local, so it is good only for the length of this call.
  Gx().loadLightObjImm(&host, lightMask);
}

extern "C" void GX__SetChanAmbColor_80036ba0(uint32_t channel, uint32_t color) {
  // The two channel colour setters ask for an active frame before forwarding; the other setters
  // here do not.
  EnsureTesseraFrameActive();
  Gx().setChanAmbColor(channel, ReadColor(color));
}

extern "C" void GX__SetChanMatColor_80036C80(uint32_t channel, uint32_t color) {
  EnsureTesseraFrameActive();
  Gx().setChanMatColor(channel, ReadColor(color));
}

// Narrowed without a range check, unlike the TEV stage count: 257 would arrive as 1.
extern "C" void GX__SetNumChans_80036d60(uint32_t count) { Gx().setNumChans(static_cast<uint8_t>(count)); }

extern "C" void GX__SetChanCtrl_80036D90(uint32_t channel, uint32_t enable, uint32_t ambSrc, uint32_t matSrc,
                                         uint32_t lightMask, uint32_t diffFn, uint32_t attnFn) {
  // The enable word is the one argument normalised; the sources, light mask and functions pass as
  // raw numbers.
  Gx().setChanCtrl(channel, enable != 0, ambSrc, matSrc, lightMask, diffFn, attnFn);
}

extern "C" void GX__SetBlendMode_800390f0(uint32_t type, uint32_t src, uint32_t dst, uint32_t op) {
  Gx().setBlendMode(type, src, dst, op);
}
// Any nonzero word counts as on, so a guest value of 2 gives true.
extern "C" void GX__SetColorUpdate_80039140(uint32_t on) { Gx().setColorUpdate(on != 0); }
extern "C" void GX__SetAlphaUpdate_80039170(uint32_t on) { Gx().setAlphaUpdate(on != 0); }
extern "C" void GX__SetZMode_800391A0(uint32_t enable, uint32_t func, uint32_t update) {
  // The compare function sits between the two flags and must stay a number.
  Gx().setZMode(enable != 0, func, update != 0);
}
extern "C" void GX__SetZCompLoc_800391E0(uint32_t beforeTex) { Gx().setZCompLoc(beforeTex != 0); }
extern "C" void GX__SetPixelFmt_80039210(uint32_t pixelFmt, uint32_t zFmt) { Gx().setPixelFmt(pixelFmt, zFmt); }
extern "C" void GX__SetDither_800392C0(uint32_t on) { Gx().setDither(on != 0); }
extern "C" void GX__SetDstAlpha_800392f0(uint32_t enable, uint32_t alpha) {
  // The alpha keeps its low eight bits, so 0x1FF becomes 255.
  Gx().setDstAlpha(enable != 0, static_cast<uint8_t>(alpha));
}

extern "C" void GX__SetFog_80038c50(uint32_t type, float startZ, float endZ, float nearZ, float farZ,
                                    uint32_t color) {
  // The distances arrive as floats by value; the colour alone is fetched from guest memory.
  Gx().setFog(type, startZ, endZ, nearZ, farZ, ReadColor(color));
}

extern "C" void GX__SetAlphaCompare_800389F0(uint32_t comp0, uint32_t ref0, uint32_t op, uint32_t comp1,
                                             uint32_t ref1) {
  // Set on every call, before the forward, and not cleared here.
  g_alphaCompareValid = true;
  // Both reference values are cut to eight bits; the comparisons and the operator pass unchanged.
  Gx().setAlphaCompare(comp0, static_cast<uint8_t>(ref0), op, comp1, static_cast<uint8_t>(ref1));
}

extern "C" void GX__SetZTexture_80038a30(uint32_t op, uint32_t format, uint32_t bias) {
  Gx().setZTexture(op, format, bias);
}
extern "C" void GX__SetCullMode_80035ac0(uint32_t mode) { Gx().setCullMode(mode); }
extern "C" void GX__SetCoPlanar_80035b10(uint32_t on) { Gx().setCoPlanar(on != 0); }
extern "C" void GX__SetClipMode_80039f30(uint32_t mode) { Gx().setClipMode(mode); }

extern "C" void GX__SetNumTevStages_80038c20(uint32_t count) {
  // This bounds a count, so 16 is accepted and 17 is refused; 0 passes too. After a refusal
  // nothing is forwarded and the earlier count stands.
  if (count > 16) {
    GxBridge::WarnCapped(g_stageCountWarning, "GXSetNumTevStages: invalid count {}, ignoring", count);
    return;
  }
  Gx().setNumTevStages(static_cast<uint8_t>(count));
}

extern "C" void GX__SetTevOp_80038580(uint32_t stage, uint32_t mode) {
  // An out-of-range stage leaves the earlier TEV state as it was.
  if (InRange({Stage(stage)})) Gx().setTevOp(stage, mode);
}

extern "C" void GX__SetTevOrder_80038ac0(uint32_t stage, uint32_t coord, uint32_t map, uint32_t channel) {
  // Only the stage is checked. Coordinate, map and channel pass as given, including a 255, which
  // the indirect order call would replace with 0.
  if (InRange({Stage(stage)})) Gx().setTevOrder(stage, coord, map, channel);
}

extern "C" void GX__SetTevColorIn_80038620(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  if (InRange({Stage(stage)})) Gx().setTevColorIn(stage, a, b, c, d);
}

extern "C" void GX__SetTevAlphaIn_80038660(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  if (InRange({Stage(stage)})) Gx().setTevAlphaIn(stage, a, b, c, d);
}

extern "C" void GX__SetTevColorOp_800386a0(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale,
                                           uint32_t clamp, uint32_t outReg) {
  // Both indices must pass before anything is forwarded. Stage 3 with outReg 4 is dropped with the
  // register warning.
  if (InRange({Stage(stage), Register(outReg)})) Gx().setTevColorOp(stage, op, bias, scale, clamp != 0, outReg);
}

extern "C" void GX__SetTevAlphaOp_80038700(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale,
                                           uint32_t clamp, uint32_t outReg) {
  if (InRange({Stage(stage), Register(outReg)})) Gx().setTevAlphaOp(stage, op, bias, scale, clamp != 0, outReg);
}

extern "C" void GX__SetTevColor_80038760(uint32_t reg, uint32_t color) {
  // The range test comes first, so a rejected register causes no read of guest memory.
  if (InRange({Register(reg)})) Gx().setTevColor(reg, ReadColor(color));
}

extern "C" void GX__SetTevColorS10_800387c0(uint32_t reg, uint32_t color) {
  if (!InRange({Register(reg)})) return;
  // Four signed 16-bit components lie at offsets 0, 2, 4 and 6. The casts restore the sign, so
  // 0xFFFF becomes -1, which an eight-bit colour could not hold.
  const GXColorS10 value{static_cast<int16_t>(Memory::Read16(color)), static_cast<int16_t>(Memory::Read16(color + 2)),
                         static_cast<int16_t>(Memory::Read16(color + 4)),
                         static_cast<int16_t>(Memory::Read16(color + 6))};
  Gx().setTevColorS10(reg, value);
}

extern "C" void GX__SetTevKColor_80038830(uint32_t id, uint32_t color) {
  // The inner braces build a Check in place; konstant colours run from 0 to 3 and have their own
  // warning.
  if (InRange({{g_konstWarning, id, 3}})) Gx().setTevKColor(id, ReadColor(color));
}

extern "C" void GX__SetTevKColorSel_80038890(uint32_t stage, uint32_t sel) {
  if (InRange({Stage(stage)})) Gx().setTevKColorSel(stage, sel);
}

extern "C" void GX__SetTevKAlphaSel_800388e0(uint32_t stage, uint32_t sel) {
  if (InRange({Stage(stage)})) Gx().setTevKAlphaSel(stage, sel);
}

extern "C" void GX__SetTevSwapModeTable_80038970(uint32_t table, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  // The table index is checked, the four component selectors are not.
  if (InRange({Swap(table)})) Gx().setTevSwapModeTable(table, r, g, b, a);
}

extern "C" void GX__SetTevSwapMode_80038930(uint32_t stage, uint32_t rasSel, uint32_t texSel) {
  // Both selectors share one warning, so its message gives the bad value but not which of the two
  // held it.
  if (InRange({Stage(stage), Swap(rasSel), Swap(texSel)})) Gx().setTevSwapMode(stage, rasSel, texSel);
}
