// Shader analysis: what a shader configuration really uses, and the layout size of its uniform block.
#include <bit>

#include "tessera/core/logging.h"
#include "tessera/shaders/shader.h"
#include "tessera/shaders/shader_stage_facts.h"

namespace tessera::gx {
namespace {
// Walks a shader configuration, records in a ShaderInfo which registers, textures, coordinates and
// matrices its stages read, and sums the bytes these take in the uniform block. The attribute scan
// and the two stage scans run first, because the lighting, post-transform and matrix choices test
// the coordinate, channel and attribute bits they set. Each size added here has a matching write
// under the same condition in build_uniform, so a field changed in one place has to change in the
// other and in the WGSL struct.
constexpr Module Log{"tessera::gx"};

// Two u32 values, two vec2f sizes, 8 bytes of padding and twelve u32 array offsets: 8 + 16 + 8 +
// 48 = 80.
constexpr uint32_t kFixedFieldsSize = 80;
constexpr uint32_t kProjSize = 64;
constexpr uint32_t kLineFieldsSize = 16;
constexpr uint32_t kVec4Size = 16;
constexpr uint32_t kMat3x4Size = 48;
// Eight prepared lights of 80 bytes, then 16 bytes of light masks, 656 together.
constexpr uint32_t kLightsSize = 8 * 80 + 16;
constexpr uint32_t kPostMtxSize = 20 * kMat3x4Size;
constexpr uint32_t kFogSize = 96;
constexpr uint32_t kIndMtxSize = 96;

void mark_sampled(ShaderInfo& info, const TevStageTextureDependency& dep) {
  if (!dep.canSample) return;
  set_checked(info.sampledTexCoords, dep.texCoord);
  set_checked(info.sampledTextures, dep.texMap);
}

void mark_color_channel(ShaderInfo& info, uint32_t channel) {
  // Channels 0, 2 and 4 share bit 0 and channels 1, 3 and 5 share bit 1. The test for more than 5
  // also drops the bump alpha channels 7 and 8.
  if (channel == kChannelZero || channel == kChannelNull || channel > 5) return;
  info.sampledColorChannels.set(channel == 0 || channel == 2 || channel == 4 ? 0 : 1);
}

// Marks a read of register `reg` (0 prev, 1-3 registers 0-2) before any stage writes it.
void mark_load(std::bitset<4>& loads, const std::bitset<4>& writes, size_t reg) {
  // Once an earlier stage has written the register, its starting value can no longer be seen and
  // needs no room in the block.
  if (!writes.test(reg)) loads.set(reg);
}

TevStageTextureDependency stage_dependency(const ShaderConfig& config, uint32_t n) {
  const TevStage& stage = config.tevStages[n];
  TevStageTextureDependency dep;
  dep.texCoord = stage_tex_coord(config, stage);
  dep.texMap = stage.texMap < 8 ? static_cast<int32_t>(stage.texMap) : -1;
  dep.usesIndirect = stage_uses_indirect(config, n);
  dep.readsTexture = stage_reads_texture(stage);
  // Both numbers must be valid here, which keeps the -1 values away from set_checked in
  // mark_sampled, where they would throw.
  dep.canSample = stage.texMap < 8 && dep.texCoord != -1;
  return dep;
}

uint32_t texgen_count(const ShaderConfig& config) { return config.numTexGens < 8 ? config.numTexGens : 8; }
}  // namespace

void color_arg_reg_info(uint32_t arg, const TevStage& stage, const TevStageTextureDependency& dep, ShaderInfo& info) {
  switch (arg) {
    case 0: mark_load(info.loadsTevRegColor, info.writesTevRegColor, 0); break;
    case 1: mark_load(info.loadsTevRegAlpha, info.writesTevRegAlpha, 0); break;
    // Even arguments name a register's colour and odd ones its alpha. Halving gives the register,
    // so 4 and 5 both give 2.
    case 2: case 4: case 6: mark_load(info.loadsTevRegColor, info.writesTevRegColor, arg / 2); break;
    case 3: case 5: case 7: mark_load(info.loadsTevRegAlpha, info.writesTevRegAlpha, arg / 2); break;
    case 8: case 9: mark_sampled(info, dep); break;
    case 10: case 11: mark_color_channel(info, stage.channel); break;
    case 14:
      // From 12 on the selectors repeat over the four constants, so 17 gives (17 - 12) & 3 = 1.
      // Lower values mark no constant.
      if (stage.kcSel >= 12 && stage.kcSel <= 31) info.sampledKColors.set((stage.kcSel - 12) & 3);
      break;
    default: break;
  }
}

void alpha_arg_reg_info(uint32_t arg, const TevStage& stage, const TevStageTextureDependency& dep, ShaderInfo& info) {
  switch (arg) {
    case 0: case 1: case 2: case 3: mark_load(info.loadsTevRegAlpha, info.writesTevRegAlpha, arg); break;
    case 4: mark_sampled(info, dep); break;
    case 5: mark_color_channel(info, stage.channel); break;
    case 6:
      if (stage.kaSel >= 16 && stage.kaSel <= 31) info.sampledKColors.set((stage.kaSel - 16) & 3);
      break;
    default: break;
  }
}

namespace {
void scan_tev(const ShaderConfig& config, ShaderInfo& info) {
  for (uint32_t n = 0; n < tev_stage_count(config); ++n) {
    const TevStage& stage = config.tevStages[n];
    const TevStageTextureDependency dep = stage_dependency(config, n);
    // Arguments are scanned before the stage's own output is marked, so a stage that reads and
    // writes the same register still loads its starting value. An output register above 3 throws.
    for (uint32_t arg : {stage.colorA, stage.colorB, stage.colorC, stage.colorD}) color_arg_reg_info(arg, stage, dep, info);
    set_checked(info.writesTevRegColor, stage.colorOutReg);
    for (uint32_t arg : {stage.alphaA, stage.alphaB, stage.alphaC, stage.alphaD}) alpha_arg_reg_info(arg, stage, dep, info);
    set_checked(info.writesTevRegAlpha, stage.alphaOutReg);
  }
  const int32_t zStage = z_texture_stage(config);
  // The Z texture is sampled even when no combiner argument of its stage reads a texture.
  if (zStage >= 0) mark_sampled(info, stage_dependency(config, static_cast<uint32_t>(zStage)));
}

void scan_indirect(const ShaderConfig& config, ShaderInfo& info) {
  for (uint32_t n = 0; n < tev_stage_count(config); ++n) {
    const TevStage& stage = config.tevStages[n];
    const int32_t texCoord = stage_tex_coord(config, stage);
    // An indirect stage needs its coordinate even when it reads no texture, for instance when only
    // the next stage adds to its result.
    if (stage_uses_indirect(config, n) && texCoord != -1) set_checked(info.sampledTexCoords, texCoord);
    const bool bumpAlpha = stage.channel == kChannelAlphaBump || stage.channel == kChannelAlphaBumpN;
    if (stage.indStage >= config.numIndStages || (stage.indMtx == 0 && !bumpAlpha)) continue;
    set_checked(info.usedIndStages, stage.indStage);
    const IndStageConfig& ind = config.indStages[stage.indStage];
    if (ind.texMap <= 7) {
      info.sampledTextures.set(ind.texMap);
      info.indirectTextures.set(ind.texMap);
    }
    const int32_t indCoord = tex_coord_of(config, ind.texCoord);
    if (indCoord != -1) info.sampledTexCoords.set(static_cast<size_t>(indCoord));
    // Selectors 1-3, 5-7 and 9-11 fall on the same three matrices: 6 and 10 both set bit 1, while
    // 4 and 8 set none.
    if (stage.indMtx >= 1 && stage.indMtx <= 3) info.usedIndMtx.set(stage.indMtx - 1);
    if (stage.indMtx >= 5 && stage.indMtx <= 7) info.usedIndMtx.set(stage.indMtx - 5);
    if (stage.indMtx >= 9 && stage.indMtx <= 11) info.usedIndMtx.set(stage.indMtx - 9);
  }
}

bool channel_lit(const ShaderConfig& config, const ShaderInfo& info, size_t c) {
  return info.sampledColorChannels.test(c) &&
         (config.colorChannels[c].lightingEnabled != 0 || config.colorChannels[c + 2].lightingEnabled != 0);
}

// Bump texgens read the lights too.
bool uses_bump_texgen(const ShaderConfig& config, const ShaderInfo& info) {
  for (uint32_t n = 0; n < texgen_count(config); ++n) {
    if (info.sampledTexCoords.test(n) && is_bump_texgen(config.texGens[n])) return true;
  }
  return false;
}

uint32_t channel_color_fields(const ShaderConfig& config, size_t c) {
  uint32_t fields = 0;
  // Ambient colours count only with lighting on, material colours in either case. A lit pair that
  // takes both from registers needs four fields, 64 bytes. write_channel_colors repeats these
  // tests.
  for (const ColorChannelConfig& control : {config.colorChannels[c], config.colorChannels[c + 2]}) {
    if (control.lightingEnabled != 0 && control.ambSrc == 0) ++fields;
    if (control.matSrc == 0) ++fields;
  }
  return fields;
}

void select_matrices(const ShaderConfig& config, ShaderInfo& info) {
  std::bitset<20> selected;
  bool perVertex = false;
  for (uint32_t n = 0; n < 8; ++n) {
    const TexGenConfig& texGen = config.texGens[n];
    if (!info.sampledTexCoords.test(n) || !is_matrix_texgen(texGen)) continue;
    if (info.indexedAttrs.test(tex_mtx_idx_attr(n)) || texGen.mtx > kIdentityTexMtx) {
      perVertex = true;
    } else if (texGen.mtx < kIdentityTexMtx) {
      // Matrix numbers advance by three, so 30 becomes id 10 and 57 becomes id 19. The identity,
      // 60, needs no matrix and selects nothing.
      selected.set(texGen.mtx / 3);
    }
  }
  info.allPnMatrices = perVertex || config.vtxAttrs[GX_VA_PNMTXIDX].attrType != GX_NONE;
  info.postexMtxSlot.fill(kNoMatrixSlot);
  const auto append_postex = [&info](uint8_t id) {
    info.postexMtxSlot[id] = info.postexMtxCount;
    info.postexMtxList[info.postexMtxCount++] = id;
  };
  // A per-vertex index may ask for a matrix not known here, so the whole table goes in and slot
  // equals id: 20 + 10 matrices of 48 bytes, 1440 bytes.
  if (info.allPnMatrices) {
    for (uint8_t id = 0; id < 10; ++id) {
      append_postex(id);
      info.nrmMtxList[info.nrmMtxCount++] = id;
    }
    for (uint8_t id = 10; id < 20; ++id) append_postex(id);
    return;
  }
  // The current matrix takes slot 0 of both lists. It bypasses append_postex because its id, 0xFE,
  // would index outside the 20 entries of postexMtxSlot.
  info.postexMtxList[info.postexMtxCount++] = kCurrentMatrix;
  info.nrmMtxList[info.nrmMtxCount++] = kCurrentMatrix;
  for (uint8_t id = 0; id < 20; ++id) {
    if (selected.test(id)) append_postex(id);
  }
}
}  // namespace

ShaderInfo build_shader_info(const ShaderConfig& config) {
  ShaderInfo info;
  info.lineMode = primitive_mode(config);
  uint32_t size = kFixedFieldsSize + kProjSize + (info.lineMode != 0 ? kLineFieldsSize : 0);

  for (uint32_t a = 0; a < kAttrCount; ++a) {
    const uint8_t type = config.vtxAttrs[a].attrType;
    // Attributes below 9 are the matrix indices, which count as indexed even when they are stored
    // directly in the vertex.
    if (type == GX_INDEX8 || type == GX_INDEX16 || (type == GX_DIRECT && a < 9)) info.indexedAttrs.set(a);
  }
  scan_tev(config, info);
  scan_indirect(config, info);

  info.usesLighting = channel_lit(config, info, 0) || channel_lit(config, info, 1) || uses_bump_texgen(config, info);
  // A register whose colour and alpha are both loaded takes a single vec4, hence the union before
  // counting.
  size += kVec4Size * static_cast<uint32_t>((info.loadsTevRegColor | info.loadsTevRegAlpha).count());
  if (info.usesLighting) size += kLightsSize;
  for (size_t c = 0; c < 2; ++c) {
    if (info.sampledColorChannels.test(c)) size += kVec4Size * channel_color_fields(config, c);
  }
  size += kVec4Size * static_cast<uint32_t>(info.sampledKColors.count());

  for (uint32_t n = 0; n < 8; ++n) {
    const TexGenConfig& texGen = config.texGens[n];
    if (info.sampledTexCoords.test(n) && dual_tex_transform(config) && texGen.postMtx != kIdentityPostMtx) {
      // Post matrices are numbered from 64 in steps of three, so 67 sets bit 1 and 121 sets bit
      // 19. A single bit brings in all 20 matrices.
      set_checked(info.usesPTTexMtx, (static_cast<int64_t>(texGen.postMtx) - 64) / 3);
    }
  }
  if (info.usesPTTexMtx.any()) size += kPostMtxSize;

  select_matrices(config, info);
  size += kMat3x4Size * (info.postexMtxCount + info.nrmMtxCount);

  // Orthographic fog without a function (8) is no fog.
  info.usesFog = config.fogType != 0 && config.fogType != 8;
  if (info.usesFog) size += kFogSize;
  if (info.usedIndMtx.any()) size += kIndMtxSize;
  size += kVec4Size * static_cast<uint32_t>(info.sampledTextures.count() + info.sampledTexCoords.count());

  info.uniformSize = gfx::align_uniform(size);
  if (info.uniformSize > MaxUniformSize) Log.fatal("Uniform size exceeds maximum: {} > {}", info.uniformSize, MaxUniformSize);
  return info;
}
}  // namespace tessera::gx
