// Light objects and the colour-channel setters.
#include "tessera/gx/gx_lighting.h"

#include <bit>
#include <cmath>

#include "tessera/gx/gx_commands.h"
#include "tessera/gx/gx_shadow.h"

using namespace tessera::gx;

namespace {
// Fills light objects and turns them, with the colour-channel settings, into transform-unit
// writes. The GXInit functions store values or derived coefficients in the caller's object and
// send nothing, so a changed light takes effect only after GXLoadLightObjImm. Channel colours are
// shadowed and sent at once, while GXSetChanCtrl sends a word it does not keep. Colours travel as
// one word with red in the top byte and alpha in the lowest.
uint32_t color_word(GXColor color) {
  return uint32_t{color.r} << 24 | uint32_t{color.g} << 16 | uint32_t{color.b} << 8 | color.a;
}

void set_angle(GXLightObj* obj, float a0, float a1, float a2) {
  obj->a0 = a0;
  obj->a1 = a1;
  obj->a2 = a2;
}
void set_distance(GXLightObj* obj, float k0, float k1, float k2) {
  obj->k0 = k0;
  obj->k1 = k1;
  obj->k2 = k2;
}
void set_position(GXLightObj* obj, float x, float y, float z) {
  obj->px = x;
  obj->py = y;
  obj->pz = z;
}
void set_direction(GXLightObj* obj, float x, float y, float z) {
  obj->nx = x;
  obj->ny = y;
  obj->nz = z;
}

// Colour channels 0, 2 and 4 (and 4's alpha) use register 0 of a pair, 1, 3 and 5 register 1.
void send_channel_color(const char* entry, uint32_t channel, GXColor color, uint32_t (&shadow)[2], uint16_t reg) {
  if (out_of_range(entry, channel, 6)) return;
  const uint32_t index = channel % 2;
  shadow[index] = color_word(color);
  write_xf(static_cast<uint16_t>(reg + index), shadow[index]);
  if (channel >= 4) write_xf(static_cast<uint16_t>(reg + index), shadow[index]);
}

// Minus 2^20. Multiplied by a unit direction, it puts the light very far off on the side the light
// comes from, so its rays are nearly parallel.
constexpr float kSpecularDistance = -1048576.0f;
}  // namespace

void GXInitLightColor(GXLightObj* obj, GXColor color) { obj->color = color; }
void GXInitLightPos(GXLightObj* obj, float x, float y, float z) { set_position(obj, x, y, z); }
// Stored negated; GXGetLightDir negates again and returns the caller's vector.
void GXInitLightDir(GXLightObj* obj, float x, float y, float z) { set_direction(obj, -x, -y, -z); }
void GXInitLightAttn(GXLightObj* obj, float a0, float a1, float a2, float k0, float k1, float k2) {
  set_angle(obj, a0, a1, a2);
  set_distance(obj, k0, k1, k2);
}
void GXInitLightAttnA(GXLightObj* obj, float a0, float a1, float a2) { set_angle(obj, a0, a1, a2); }
void GXInitLightAttnK(GXLightObj* obj, float k0, float k1, float k2) { set_distance(obj, k0, k1, k2); }

void GXInitLightSpot(GXLightObj* obj, float cutoffDegrees, uint32_t spotFn) {
  // Written as a negated comparison so that a NaN cutoff also turns the spot off.
  if (!(cutoffDegrees > 0) || cutoffDegrees > 90) spotFn = 0;
  const float cr = std::cos(cutoffDegrees * 0.017453294f);
  const float d = 1 - cr;
  // The three values are the coefficients of a quadratic in the cosine of the angle to the light's
  // axis. The default of 1, 0, 0 is constant, with no falloff.
  switch (spotFn) {
    case 1: return set_angle(obj, -1000 * cr, 1000, 0);
    // Linear from 0 at the cutoff to 1 on the axis: 60 degrees gives cr = 0.5 and the coefficients
    // -1 and 2.
    case 2: return set_angle(obj, -cr / d, 1 / d, 0);
    case 3: return set_angle(obj, 0, -cr / d, 1 / d);
    case 4: return set_angle(obj, (cr - 2) * cr / (d * d), 2 / (d * d), -1 / (d * d));
    // A ring, dark on the axis and at the cutoff. For 60 degrees the coefficients are -8, 24 and
    // -16, which peak at 1 for a cosine of 0.75.
    case 5: return set_angle(obj, -4 * cr / (d * d), 4 * (cr + 1) / (d * d), -4 / (d * d));
    case 6: return set_angle(obj, 1 - 2 * cr * cr / (d * d), 4 * cr / (d * d), -2 / (d * d));
    default: return set_angle(obj, 1, 0, 0);
  }
}

void GXInitLightDistAttn(GXLightObj* obj, float refDistance, float refBrightness, uint32_t distFn) {
  if (refDistance < 0 || refBrightness < 0 || refBrightness >= 1) distFn = 0;
  const float dim = 1 - refBrightness;
  // Attenuation is 1 / (k0 + k1 d + k2 d^2), solved here to equal refBrightness at refDistance.
  // Brightness 0.5 at distance 10 gives k1 = 0.1 in case 1, and k1 = 0.05 with k2 = 0.005 in case
  // 2; both denominators reach 2.
  switch (distFn) {
    case 1: return set_distance(obj, 1, dim / (refBrightness * refDistance), 0);
    case 2:
      return set_distance(obj, 1, 0.5f * dim / (refBrightness * refDistance),
                          0.5f * dim / (refBrightness * refDistance * refDistance));
    case 3: return set_distance(obj, 1, 0, dim / (refBrightness * refDistance * refDistance));
    default: return set_distance(obj, 1, 0, 0);
  }
}

void GXInitSpecularDir(GXLightObj* obj, float x, float y, float z) {
  set_position(obj, x * kSpecularDistance, y * kSpecularDistance, z * kSpecularDistance);
  // The half-angle vector is the normalised sum of the reversed light direction and (0, 0, 1).
  // Direction (0, 0, -1) gives a sum of 4 and the result (0, 0, 1).
  const float sum = x * x + y * y + (1 - z) * (1 - z);
  // Direction (0, 0, 1) cancels the sum to zero; the result is then a zero vector instead of a
  // division by zero.
  const float e = sum == 0 ? 0 : 1 / std::sqrt(sum);
  set_direction(obj, -x * e, -y * e, (1 - z) * e);
}

void GXInitSpecularDirHA(GXLightObj* obj, float x, float y, float z, float hx, float hy, float hz) {
  set_position(obj, x * kSpecularDistance, y * kSpecularDistance, z * kSpecularDistance);
  // Stored without the sign change of GXInitLightDir, so GXGetLightDir returns the half-angle
  // reversed.
  set_direction(obj, hx, hy, hz);
}

void GXGetLightAttnA(const GXLightObj* obj, float* a0, float* a1, float* a2) {
  *a0 = obj->a0;
  *a1 = obj->a1;
  *a2 = obj->a2;
}
void GXGetLightAttnK(const GXLightObj* obj, float* k0, float* k1, float* k2) {
  *k0 = obj->k0;
  *k1 = obj->k1;
  *k2 = obj->k2;
}
void GXGetLightPos(const GXLightObj* obj, float* x, float* y, float* z) {
  *x = obj->px;
  *y = obj->py;
  *z = obj->pz;
}
void GXGetLightDir(const GXLightObj* obj, float* x, float* y, float* z) {
  *x = -obj->nx;
  *y = -obj->ny;
  *z = -obj->nz;
}
void GXGetLightColor(const GXLightObj* obj, GXColor* color) { *color = obj->color; }

void GXLoadLightObjImm(const GXLightObj* obj, uint32_t lightId) {
  // The highest set bit chooses the light: 4 gives index 2. Zero has no bit and maps to 32, which
  // the range check drops.
  const uint32_t index = lightId == 0 ? 32 : 31 - std::countl_zero(lightId);
  if (out_of_range("GXLoadLightObjImm: light", index, 8)) return;
  // The header announces 16 values, so exactly 16 must follow: three zeros, the colour and twelve
  // floats. Light 2 starts at 0x620.
  write_xf_header(static_cast<uint16_t>(0x600 + 16 * index), 16);
  for (int i = 0; i < 3; ++i) fifo::put_u32(0);
  fifo::put_u32(color_word(obj->color));
  for (float value : {obj->a0, obj->a1, obj->a2, obj->k0, obj->k1, obj->k2, obj->px, obj->py, obj->pz, obj->nx,
                      obj->ny, obj->nz}) {
    fifo::put_f32(value);
  }
}

void GXSetChanAmbColor(uint32_t channel, GXColor color) {
  send_channel_color("GXSetChanAmbColor: channel", channel, color, __gx->ambColor, 0x100A);
}

void GXSetChanMatColor(uint32_t channel, GXColor color) {
  send_channel_color("GXSetChanMatColor: channel", channel, color, __gx->matColor, 0x100C);
}

void GXSetNumChans(uint8_t count) {
  // The count lives in two places: the transform unit gets it now, genMode at the next dirty
  // flush.
  __gx->genMode = set_bits(__gx->genMode, 4, 3, count);
  write_xf(0x1009, uint32_t{count});
  __gx->dirtyState |= dirty::GenMode;
}

void GXSetChanCtrl(uint32_t channel, bool enable, uint32_t ambSrc, uint32_t matSrc, uint32_t lightMask,
                   uint32_t diffFn, uint32_t attnFn) {
  if (out_of_range("GXSetChanCtrl: channel", channel, 6)) return;
  // The light mask is split, lights 0-3 in bits 2-5 and lights 4-7 in bits 11-14. Attenuation 0
  // (specular) also forces the diffuse field to 0; attenuation 2 (none) clears bit 9 but keeps bit
  // 10.
  const uint32_t word = (matSrc & 1) | uint32_t{enable} << 1 | (lightMask & 0xF) << 2 | (ambSrc & 1) << 6 |
                        (attnFn != 0 ? (diffFn & 3) << 7 : 0) | (lightMask & 0xF0) << 7 |
                        uint32_t{attnFn != 2} << 9 | uint32_t{attnFn != 0} << 10;
  if (channel < 4) {
    write_xf(static_cast<uint16_t>(0x100E + channel), word);
  } else {
    // Channels 4 and 5 set colour and alpha control together: 5 writes 0x100F and 0x1011.
    write_xf(static_cast<uint16_t>(0x100E + channel % 2), word);
    write_xf(static_cast<uint16_t>(0x1010 + channel % 2), word);
  }
}
