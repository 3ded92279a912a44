// The per-draw uniform block: every field the draw's ShaderInfo declares, packed from g_gxState in layout order.
#include <cmath>
#include <cstring>
#include <limits>

#include "tessera/core/logging.h"
#include "tessera/shaders/shader.h"
#include "tessera/shaders/shader_stage_facts.h"

namespace tessera::gx {
// Packs one draw's uniform block from g_gxState, field after field, in the order of the WGSL
// struct. build_uniform maps info.uniformSize bytes, and a BlockWriter appends each part whose
// ShaderInfo bits are set. These are the bits build_shader_info sized the block by, so a field
// that is skipped or added on one side shifts what follows it. Prepared lights are kept in
// g_gxState between draws and rebuilt when lightsDirty is set.
bool enableLodBias = true;

namespace {
constexpr Module Log{"tessera::gx"};

// Appends fields to the reserved block; writing past its end is an internal fault.
struct BlockWriter {
  uint8_t* data;
  uint64_t size;
  uint64_t offset = 0;

  void bytes(const void* from, uint64_t length) {
    // offset stays at or below size, so the subtraction cannot wrap, whereas offset + length
    // could.
    if (length > size - offset) Log.fatal("uniform block overflow: {} + {} > {}", offset, length, size);
    std::memcpy(data + offset, from, length);
    offset += length;
  }
  template <typename T>
  void value(const T& v) {
    // Copies the object's raw bytes, so the C++ layout of T must equal the WGSL layout of the
    // member.
    bytes(&v, sizeof(T));
  }
  void vec4(float x, float y, float z, float w) { value(Vec4{x, y, z, w}); }
};

constexpr float kTexOffsets[6] = {0.0f, 1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 2, 1.0f};

float tex_offset(uint32_t index) {
  if (index > 5) Log.fatal("invalid tex offset {}", index);
  return kTexOffsets[index];
}

void write_line_fields(BlockWriter& out, const ShaderInfo& info, const GXState& g) {
  const bool points = info.lineMode == 3;
  // The low byte holds the line width and the next byte the point size, both in sixths: 12 gives
  // 2.0.
  const float width = static_cast<float>(points ? (g.linePointSize >> 8) & 0xFF : g.linePointSize & 0xFF) / 6.0f;
  uint32_t mask = 0;
  for (uint32_t n = 0; n < kTexCoordCount; ++n) {
    const TexCoordScale& scale = g.texCoordScales[n];
    if ((points ? scale.pointOffset : scale.lineOffset) != 0) mask |= 1u << n;
  }
  out.value(width);
  out.value(points || !g.lineHalfAspect ? 1.0f : 0.5f);
  out.value(tex_offset(points ? g.pointTexOffset : g.lineTexOffset));
  out.value(mask);
}

// Row 2 maps GX depth onto the reversed WebGPU range.
Mat4x4 adjusted_projection(const GXState& g) {
  Mat4x4 proj = g.projection;
  for (int c = 0; c < 4; ++c) {
    // Take w = 1 and z = -0.25. The usual case negates z to 0.25. With znear above zfar the depth
    // runs the other way, and adding the w row gives 0.75.
    proj.m[2][c] = g.renderViewport.znear > g.renderViewport.zfar ? proj.m[2][c] + proj.m[3][c] : -proj.m[2][c];
  }
  return proj;
}

void write_matrices(BlockWriter& out, const ShaderInfo& info, const GXState& g) {
  for (uint32_t i = 0; i < info.postexMtxCount; ++i) {
    uint32_t id = info.postexMtxList[i];
    if (id == kCurrentMatrix) id = std::min<uint32_t>(g.currentPnMatrix, 19);
    // Ids 0-9 are position matrices and 10-19 texture matrices, so id 12 reads texMatrices[2]. The
    // current matrix is looked up at draw time, which lets one shader serve whichever is current.
    out.value(id < 10 ? g.pnMatrices[id].pos : g.texMatrices[id - 10]);
  }
  for (uint32_t i = 0; i < info.nrmMtxCount; ++i) {
    uint32_t id = info.nrmMtxList[i];
    if (id == kCurrentMatrix) id = std::min<uint32_t>(g.currentPnMatrix, 9);
    out.value(g.pnMatrices[id].nrm);
  }
}

void write_lights(BlockWriter& out, GXState& g) {
  // Code that changes g.lights must set lightsDirty, or later draws go on copying the old prepared
  // values.
  if (g.lightsDirty) {
    for (size_t i = 0; i < kLightCount; ++i) g.preparedLights[i] = prepare_shader_light(g.lights[i]);
    g.lightsDirty = false;
  }
  out.bytes(g.preparedLights.data(), sizeof(g.preparedLights));
  for (const ColorChannelState& state : g.colorChannelState) out.value(uint32_t{state.lightMask});
}

void write_channel_colors(BlockWriter& out, const ShaderInfo& info, const GXState& g) {
  for (size_t c = 0; c < 2; ++c) {
    if (!info.sampledColorChannels.test(c)) continue;
    // The order is ambient then material, first for control c and then for c + 2. The tests read
    // g_gxState, so it must agree with the configuration the ShaderInfo was built from.
    for (size_t control : {c, c + 2}) {
      const ColorChannelConfig& config = g.colorChannelConfig[control];
      if (config.lightingEnabled != 0 && config.ambSrc == 0) out.value(g.colorChannelState[control].ambColor);
      if (config.matSrc == 0) out.value(g.colorChannelState[control].matColor);
    }
  }
}

void write_fog(BlockWriter& out, const GXState& g) {
  out.value(g.fogColor);
  out.value(std::bit_cast<float>(g.fogAMantissaBits));
  out.value(static_cast<float>(g.fogBMagnitude));
  out.value(g.fogC);
  out.value(static_cast<float>(g.fogBShift));
  const uint32_t range = g.fogRangeRegisters[0];
  float x = 0.0f;
  float y = 1.0f;
  // With bit 10 clear, x = 0 and y = 1 remain. Otherwise a viewport value of 320 gives y = 640,
  // and low bits of 662 give x = (662 - 342) * 2 / 640 - 1 = 0. A zero viewport falls back to y =
  // 1, which avoids dividing by zero.
  if ((range & (1u << 10)) != 0) {
    const float scale = std::abs(g.xfViewport[0]) * 2.0f;
    y = scale > 0.0f ? scale : 1.0f;
    x = (static_cast<float>(range & 0x3FF) - 342.0f) * 2.0f / y - 1.0f;
  }
  out.vec4(x, y, 0.0f, 0.0f);
  float k[12];
  for (size_t j = 1; j <= 5; ++j) {
    // Each register holds two 12-bit values in 64ths, the upper one first, so 64 becomes 1.0. Five
    // registers give ten values, and the last is repeated to fill three vec4.
    k[2 * (j - 1)] = static_cast<float>((g.fogRangeRegisters[j] >> 12) & 0xFFF) / 64.0f;
    k[2 * (j - 1) + 1] = static_cast<float>(g.fogRangeRegisters[j] & 0xFFF) / 64.0f;
  }
  k[10] = k[11] = k[9];
  out.bytes(k, sizeof(k));
}

int32_t fixed_1024(float v) { return static_cast<int32_t>(std::lround(v * 1024.0f)); }

void write_ind_matrices(BlockWriter& out, const GXState& g) {
  for (const IndMatrixState& m : g.indMatrices) {
    const float* f = &m.columns[0][0];
    // The six coefficients become integers with ten fractional bits, so 0.5 is stored as 512. Each
    // matrix takes 32 bytes, with a zero filling the last place.
    const int32_t first[4] = {fixed_1024(f[0]), fixed_1024(f[1]), fixed_1024(f[2]), fixed_1024(f[3])};
    const int32_t second[4] = {fixed_1024(f[4]), fixed_1024(f[5]), -int32_t{m.scaleExponent}, 0};
    out.bytes(first, sizeof(first));
    out.bytes(second, sizeof(second));
  }
}

void write_tex_size_bias(BlockWriter& out, const GXState& g, size_t map) {
  const gfx::TextureBind& bind = g.textures[map];
  const GXTexObj_& obj = bind.texObj;
  // An explicit size wins. Otherwise image0 holds each dimension less one in ten bits, so 255
  // means 256.
  const uint32_t width = obj.width != 0 ? obj.width : (obj.image0 + 1) & 0x3FF;
  const uint32_t height = obj.height != 0 ? obj.height : ((obj.image0 >> 10) + 1) & 0x3FF;
  // The bias is a signed byte in 32nds: 0xE0 is -32 and gives -1.0.
  float bias = static_cast<float>(static_cast<int8_t>((obj.mode0 >> 9) & 0xFF)) / 32.0f;
  if (enableLodBias && bind.texture && bind.texture->hasArbitraryMips) {
    const webgpu::Viewport& r = g.renderViewport;
    const webgpu::Viewport& l = g.logicalViewport;
    // Rendering at twice the logical size lowers the computed LOD by one, and log2(2) = 1 adds it
    // back. The smaller of the two ratios counts, and the floor of 1 prevents division by zero.
    bias += std::log2(std::min(r.width / std::max(l.width, 1.0f), r.height / std::max(l.height, 1.0f)));
  }
  out.vec4(static_cast<float>(width), static_cast<float>(height), bias, 0.0f);
}
}  // namespace

Light prepare_shader_light(Light light) {
  constexpr float kMinAtt = 1e-5f;
  // Three near-zero factors become (1e-5, y, z), so they are never all zero.
  if (std::abs(light.distAtt.x) < kMinAtt && std::abs(light.distAtt.y) < kMinAtt && std::abs(light.distAtt.z) < kMinAtt) {
    light.distAtt.x = kMinAtt;
  }
  const double x = light.direction.x, y = light.direction.y, z = light.direction.z;
  const double lengthSq = x * x + y * y + z * z;
  // Scales the direction to length one: (0, 3, 4) has a squared length of 25 and becomes (0, 0.6,
  // 0.8). A zero vector stays zero, and a NaN result becomes 0 and does not reach the shader.
  const auto unit = [lengthSq](double v) {
    if (lengthSq == 0.0) return 0.0f;
    const float r = static_cast<float>(v * (1.0 / std::sqrt(lengthSq)));
    if (std::isnan(r)) return 0.0f;
    if (std::isinf(r)) return std::copysign(1.0f, r);
    return r;
  };
  light.direction.x = unit(x);
  light.direction.y = unit(y);
  light.direction.z = unit(z);
  return light;
}

DrawUniformRanges build_uniform(const ShaderInfo& info, uint32_t vtxStart, const BindGroupRanges& ranges,
                                const FrameInterpolationDrawIdentity& identity, bool record, uint16_t pnMatrixMask) {
  GXState& g = g_gxState;
  auto [buffer, range] = gfx::map_uniform(info.uniformSize);
  BlockWriter out{buffer.data, info.uniformSize};

  out.value(vtxStart);
  // Without the full table the current matrix sits in slot 0, so the index must be 0 whatever its
  // real number is.
  out.value(info.allPnMatrices ? g.currentPnMatrix : 0u);
  out.value(g.renderViewport.width);
  out.value(g.renderViewport.height);
  out.value(g.logicalViewport.width);
  out.value(g.logicalViewport.height);
  out.value(uint64_t{0});
  for (const gfx::Range& array : ranges.vaRanges) out.value(array.offset);

  if (info.lineMode != 0) write_line_fields(out, info, g);
  // The offsets of the projection and matrices are noted while packing, because they move with the
  // optional line fields and interpolation needs to find them later.
  const uint64_t projOffset = out.offset;
  const Mat4x4 proj = adjusted_projection(g);
  out.value(proj);
  const uint64_t postexOffset = out.offset;
  write_matrices(out, info, g);
  const uint64_t nrmOffset = postexOffset + 48ull * info.postexMtxCount;

  const std::bitset<4> loaded = info.loadsTevRegColor | info.loadsTevRegAlpha;
  for (size_t r = 0; r < 4; ++r) {
    if (loaded.test(r)) out.value(g.tevRegisters[r]);
  }
  if (info.usesLighting) write_lights(out, g);
  write_channel_colors(out, info, g);
  for (size_t k = 0; k < 4; ++k) {
    if (info.sampledKColors.test(k)) out.value(g.konstColors[k]);
  }
  if (info.usesPTTexMtx.any()) out.bytes(g.postTexMatrices.data(), sizeof(g.postTexMatrices));
  if (info.usesFog) write_fog(out, g);
  if (info.usedIndMtx.any()) write_ind_matrices(out, g);
  for (size_t n = 0; n < kTexCoordCount; ++n) {
    if (!info.sampledTexCoords.test(n)) continue;
    const TexCoordScale& scale = g.texCoordScales[n];
    // Sizes are stored less one, so 127 is written as 128.0.
    out.vec4(static_cast<float>(uint32_t{scale.sSize} + 1), static_cast<float>(uint32_t{scale.tSize} + 1),
             scale.sBias != 0 ? 1.0f : 0.0f, scale.tBias != 0 ? 1.0f : 0.0f);
  }
  for (size_t map = 0; map < kTexMapCount; ++map) {
    if (info.sampledTextures.test(map)) write_tex_size_bias(out, g, map);
  }

  DrawUniformRanges result{range, {}};
  // Recording comes after the last field, when the block that the layout points to is complete.
  // Otherwise the interpolated ranges stay empty.
  if (record && detail::g_frameInterpolationFps != 0) {
    const InterpolatedUniformLayout layout{buffer.data, info.uniformSize, projOffset, postexOffset, nrmOffset,
                                           info.allPnMatrices ? std::min<uint64_t>(g.currentPnMatrix, 9) : 0,
                                           info.indexedAttrs.test(GX_VA_PNMTXIDX)};
    result.interpolated = record_interpolation_draw(identity, proj, pnMatrixMask, layout);
  }
  g.stateDirty = false;
  return result;
}
}  // namespace tessera::gx
