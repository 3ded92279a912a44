// The pipeline configuration records and their derivation from the decoded GX state.
#include "tessera/pipelines/pipeline.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tessera/core/logging.h"
#include "tessera/frame/render_target_size.h"

namespace tessera::gx {
namespace {
// Derives the record that identifies a pipeline from the global GX state. The constructors clear
// every byte and set defaults; populate_pipeline_config then fills in the current state, with
// populate_attributes laying out the vertex. Where a feature is off, several of its settings are
// replaced by fixed values, so draws that differ only in them give equal records. It has to start
// from a freshly constructed record, because unused stages and some conditional fields are not
// written and would keep an earlier draw's values.
constexpr Module Log{"tessera::gx"};

// Sets a zero-filled record's fields to their defaults without touching its padding.
template <typename T>
void zero_then_default(T& record) {
  std::memset(static_cast<void*>(&record), 0, sizeof(T));
  new (&record) T;
}

// Copies padding along with the fields, so the source's padding must be zero too if equal states
// are to give equal bytes.
template <typename T>
void copy_bytes(T& to, const T& from) {
  std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from), sizeof(T));
}

constexpr bool is_normal(uint32_t attr) { return attr == GX_VA_NRM; }
}  // namespace

// Member initialisers have already run when the body starts, and the memset wipes them; the loops
// put the defaults back. The swap tables start as the identity, each channel selecting itself.
ShaderConfig::ShaderConfig() {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  for (AttrConfig& attr : vtxAttrs) attr = kAbsentAttr;
  for (auto& table : tevSwapTable) {
    for (uint32_t channel = 0; channel < 4; ++channel) table[channel] = channel;
  }
  for (TevStage& stage : tevStages) zero_then_default(stage);
  for (ColorChannelConfig& channel : colorChannels) zero_then_default(channel);
  for (TexGenConfig& texGen : texGens) zero_then_default(texGen);
  zero_then_default(alphaCompare);
}

PipelineConfig::PipelineConfig() {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  // The memset above also erased the constructed shader record, so it is built again in place.
  new (&shaderConfig) ShaderConfig;
  version = kPipelineConfigVersion;
  msaaSamples = 1;
}

// A colour counts as one component as large as the whole packed colour, which matches the count of
// 1 from comp_cnt_count: GX_RGBA8 is 1 × 4 bytes.
uint8_t comp_type_size(GXAttr attr, GXCompType type) {
  if (attr < GX_VA_POS) return 1;
  if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) {
    static constexpr uint8_t kColorSizes[6] = {2, 3, 4, 2, 3, 4};
    if (type < 6) return kColorSizes[type];
  } else {
    static constexpr uint8_t kSizes[5] = {1, 1, 2, 2, 4};
    if (type < 5) return kSizes[type];
  }
  Log.fatal("comp_type_size: Unsupported component type {}", type);
}

uint8_t comp_cnt_count(GXAttr attr, GXCompCnt cnt) {
  if (attr < GX_VA_POS || attr == GX_VA_CLR0 || attr == GX_VA_CLR1) return 1;
  if (attr == GX_VA_POS && cnt <= 1) return cnt == 0 ? 2 : 3;
  // Both NBT forms hold three vectors of three components; they differ only in how many indices an
  // indexed vertex carries.
  if (attr == GX_VA_NRM && cnt <= 2) return cnt == 0 ? 3 : 9;
  if (attr >= GX_VA_TEX0 && attr <= GX_VA_TEX7 && cnt <= 1) return cnt == 0 ? 1 : 2;
  Log.fatal("comp_cnt_count: Unsupported attr/cnt {} {}", attr, cnt);
}

namespace {
constexpr uint32_t kBlendLogic = 2;
constexpr uint32_t kLogicOr = 7;
constexpr uint32_t kCompareAlways = 7;

// Fog is dropped only when a logic op other than 7 meets a Z texture applied with
// zCompareBeforeTex off. A result of 0 also keeps the range adjustment flag clear.
uint8_t fog_type(const GXState& g) {
  const bool logicBlend = g.blendMode == kBlendLogic && g.blendLogicOp != kLogicOr;
  if (logicBlend && g.zTexOp != 0 && !g.zCompareBeforeTex) return 0;
  return static_cast<uint8_t>(g.fogType);
}

// The attribute table and the vertex stride.
void populate_attributes(ShaderConfig& shader, const GXState& g, uint32_t fmt) {
  // Offsets add up in attribute order and fit a byte: the largest all-direct vertex takes 9 + 12 +
  // 36 + 8 + 64 = 129 bytes.
  uint8_t offset = 0;
  for (uint32_t a = 0; a <= GX_VA_TEX7; ++a) {
    const auto attr = static_cast<GXAttr>(a);
    const auto type = static_cast<GXAttrType>(g.vtxDesc[a]);
    AttrConfig& out = shader.vtxAttrs[a];
    if (type == GX_NONE) {
      out = kAbsentAttr;
      continue;
    }
    const auto& format = g.vtxFormats[fmt][a];
    const auto count = static_cast<GXCompCnt>(format.compCount);
    const bool nbt3 = is_normal(a) && count == GX_NRM_NBT3;
    // Array stride and byte order start at 0 and are filled only for indexed attributes, so array
    // state does not alter the record of a direct one.
    out = {static_cast<uint8_t>(type), comp_cnt_count(attr, count), static_cast<uint8_t>(format.compType),
           offset, 0, format.frac, 0, static_cast<uint8_t>(nbt3 ? 3 : 1)};
    uint32_t size = 0;
    switch (type) {
      case GX_INDEX16:
      case GX_INDEX8:
        out.arrayStride = g.arrays[a].stride;
        out.arrayLittleEndian = g.arrays[a].littleEndian;
        // The vertex holds just the indices, not the data they point to: GX_INDEX16 with NBT3
        // takes 2 × 3 = 6 bytes.
        size = (type == GX_INDEX16 ? 2 : 1) * (nbt3 ? 3 : 1);
        break;
      case GX_DIRECT:
        size = uint32_t{out.componentCount} * comp_type_size(attr, static_cast<GXCompType>(format.compType));
        break;
      default: Log.fatal("populate_pipeline_config: Invalid vertex type {}", type);
    }
    offset = static_cast<uint8_t>(offset + size);
  }
  shader.vertexStride = offset;
}

uint8_t primitive_mode(GXPrimitive prim) {
  switch (prim) {
    case GX_LINES: return 1;
    case GX_LINESTRIP: return 2;
    case GX_POINTS: return 3;
    default: return 0;
  }
}
}  // namespace

void populate_pipeline_config(PipelineConfig& config, GXPrimitive prim, GXVtxFmt fmt) {
  const GXState& g = g_gxState;
  ShaderConfig& shader = config.shaderConfig;
  if (fmt >= 8) fmt = 0;

  shader.fogType = fog_type(g);
  const bool rangeAdjust = shader.fogType != 0 && ((g.fogRangeRegisters[0] >> 10) & 1);
  // Each of the two flag updates clears only its own bits, so their results combine: points (3),
  // dual transform (4) and range adjustment (8) give 15.
  shader.flags = static_cast<uint8_t>((shader.flags & ~0x08u) | (rangeAdjust ? 0x08u : 0u));
  populate_attributes(shader, g, fmt);
  shader.flags = static_cast<uint8_t>((shader.flags & ~0x07u) | primitive_mode(prim) | (g.dualTexTransform & 1) << 2);
  std::memcpy(shader.tevSwapTable, g.tevSwapTables.data(), sizeof(shader.tevSwapTable));

  const uint32_t stages = std::min<uint32_t>(g.numTevStages, 16);
  for (uint32_t i = 0; i < stages; ++i) copy_bytes(shader.tevStages[i], g.tevStages[i]);
  shader.numTevStages = stages;
  const uint32_t texGens = std::min<uint32_t>(g.numTexGens, 8);
  shader.numTexGens = static_cast<uint8_t>(texGens);
  if (g.zTexOp != 0 && !g.zCompareBeforeTex) {
    // Bias fills bits 0-23, format bits 24-25 and op bits 26-27: bias 0x10, format 1 and op 2 give
    // 0x09000010.
    shader.zTexture = (g.zTexBias & 0xFFFFFF) | (uint32_t{g.zTexFormat} & 3) << 24 | (g.zTexOp & 3) << 26;
  }
  const uint32_t indStages = std::min<uint32_t>(g.numIndStages, 4);
  for (uint32_t k = 0; k < indStages; ++k) copy_bytes(shader.indStages[k], g.indStages[k]);
  shader.numIndStages = indStages;

  for (uint32_t c = 0; c < 4; ++c) {
    const ColorChannelConfig& channel = g.colorChannelConfig[c];
    if (channel.lightingEnabled) {
      copy_bytes(shader.colorChannels[c], channel);
    } else {
      ColorChannelConfig& out = shader.colorChannels[c];
      // An unlit channel keeps only its material source; fixed values stand in for the rest, so
      // leftover light settings do not split pipelines.
      out.matSrc = channel.matSrc;
      out.ambSrc = 0;
      out.diffFn = 0;
      out.attnFn = 2;
      out.lightingEnabled = false;
    }
  }
  // Unused slots get a fixed source too: with two generators active, slot 2 holds 6. The active
  // ones are overwritten next, so this loop must run first.
  for (uint32_t k = 0; k < 8; ++k) shader.texGens[k].src = 4 + k;
  for (uint32_t k = 0; k < texGens; ++k) copy_bytes(shader.texGens[k], g.texGens[k]);
  zero_then_default(shader.alphaCompare);
  // With both comparisons at 7 the defaults stay, and the remaining alpha compare settings do not
  // affect the record.
  if (g.alphaCompare.comp0 != kCompareAlways || g.alphaCompare.comp1 != kCompareAlways) {
    copy_bytes(shader.alphaCompare, g.alphaCompare);
  }

  config.version = kPipelineConfigVersion;
  config.msaaSamples = gfx::get_sample_count();
  config.depthFunc = g.depthFunc;
  // Lines and points have a non-zero primitive mode and are recorded without culling, whatever the
  // state says.
  config.cullMode = (shader.flags & 3) != 0 ? 0 : g.cullMode;
  config.blendMode = g.blendMode;
  config.blendSrcFactor = g.blendSrcFactor;
  config.blendDstFactor = g.blendDstFactor;
  config.blendLogicOp = g.blendLogicOp;
  config.pixelFormat = g.pixelFormat;
  // Alpha writes count only in pixel format 1; otherwise destination alpha becomes 0xFFFFFFFF,
  // whatever value is set.
  const bool alpha = config.pixelFormat == 1 && g.alphaUpdate;
  config.dstAlpha = alpha ? g.dstAlpha : 0xFFFFFFFF;
  config.depthCompare = g.depthTestEnable;
  config.depthUpdate = g.depthUpdate;
  config.colorUpdate = g.colorUpdate;
  config.alphaUpdate = alpha;
}
}  // namespace tessera::gx
