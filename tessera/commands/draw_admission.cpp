// Draw admission: merging, staging space, the pipeline state of a draw, and the recorded GX draw.
#include "tessera/commands/draw_admission.h"

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "tessera/commands/draw_command.h"
#include "tessera/commands/draw_state_check.h"
#include "tessera/commands/gx_bind_groups.h"
#include "tessera/commands/index_templates.h"
#include "tessera/commands/texture_resolve.h"
#include "tessera/core/capped_warning.h"
#include "tessera/core/logging.h"
#include "tessera/fifo/fifo.h"
#include "tessera/frame/common.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/render_target_size.h"
#include "tessera/frame/staging.h"
#include "tessera/gx/gx_shadow.h"
#include "tessera/gx/gx_state.h"
#include "tessera/interpolation/frame_interpolation.h"
#include "tessera/pipeline_cache/gx_pipeline.h"
#include "tessera/pipeline_cache/pipeline_cache.h"
#include "tessera/pipelines/pipeline.h"
#include "tessera/shaders/shader.h"

namespace tessera::gx::fifo {
namespace {
// Checks a draw, makes sure the staging batch has room for it and records it for the GPU. Stream
// draws enter through handle_draw, which appends vertices and shifted indices to the last recorded
// draw while stateDirty is false. A draw that cannot be appended, and each raw draw from
// submit_raw_draw, goes through handle_draw_unmerged, which resolves the pipeline, arrays,
// textures and uniforms and then clears stateDirty. admit_draw has to run before the first push,
// so that a draw that does not fit leaves nothing behind and can be tried again in a new batch.
constexpr Module Log{"tessera::gx::fifo"};
constexpr uint32_t kFirstArrayAttr = 9;
constexpr uint32_t kLastArrayAttr = 20;
// Indices have 16 bits, so one draw can address vertices 0 to 65535 and no more.
constexpr uint32_t kMaxMergedVertices = 65536;
// Has to stay a power of two, because the slot is picked by masking the hash with this number less
// one.
constexpr size_t kPipelineStateSlots = 1024;

struct ResolvedPipelineState {
  uint64_t pipeline = 0;
  uint64_t configHash = 0;
  uint32_t dstAlpha = 0xFFFFFFFF;
  ShaderInfo shaderInfo{};
  bool refused = false;  // no shader is generated for it: its draws are dropped
};

struct PipelineStateSlot {
  bool valid = false;
  uint32_t touchedFrame = 0;  // the pipeline cache was told of the slot's pipeline in this frame
  PipelineConfig config;
  ResolvedPipelineState state;
};

struct PipelineStateMemo {
  // A copy, not a pointer to the slot: another configuration may take over the slot while the memo
  // is still in use.
  std::optional<ResolvedPipelineState> state;
  uint32_t frame = 0;
  uint32_t epoch = 0;
  uint32_t sampleCount = 0;
  uint32_t primitive = 0;
  uint32_t format = 0;
};

// Whether the last draw recorded on its own was handed to interpolation. merge_draw reads it to
// know if the recorded matrices have to be extended too.
bool s_lastDrawRecordedInterpolation = false;

// Lines and points are drawn as one instance each, so their instance count depends on their own
// vertex count and they are kept out of merging.
bool expanded_primitive(uint32_t prim) { return prim == GX_LINES || prim == GX_LINESTRIP || prim == GX_POINTS; }

// Counts too small to form one primitive. For lines this also keeps the instance counts in
// handle_draw_unmerged, count - 1 and count / 2, at 1 or more.
bool degenerate(uint32_t prim, uint32_t count) {
  if (prim == GX_LINES || prim == GX_LINESTRIP) return count < 2;
  if (prim == GX_POINTS) return count == 0;
  return count < 3;
}

bool indexed(uint32_t type) { return type == GX_INDEX8 || type == GX_INDEX16; }

// Bytes attribute `attr` takes in a vertex of format `fmt`.
uint32_t attr_size(const GXState& g, uint32_t fmt, uint32_t attr) {
  const uint32_t type = g.vtxDesc[attr];
  const VtxAttrFormat& format = g.vtxFormats[fmt][attr];
  // This normal format has separate indices for normal, binormal and tangent, so an indexed normal
  // takes three indices: 3 bytes with 8-bit ones, 6 with 16-bit ones.
  const bool nbt3 = attr == GX_VA_NRM && format.compCount == GX_NRM_NBT3;
  switch (type) {
    case GX_INDEX16: return nbt3 ? 6 : 2;
    case GX_INDEX8: return nbt3 ? 3 : 1;
    case GX_DIRECT: {
      const auto a = static_cast<GXAttr>(attr);
      // Components times their size: a position of three s16 values takes 3 * 2 = 6 bytes.
      return uint32_t{comp_cnt_count(a, static_cast<GXCompCnt>(format.compCount))} *
             comp_type_size(a, static_cast<GXCompType>(format.compType));
    }
    default: return 0;
  }
}

// lastAttr is included. Up to 8 the sum covers just the matrix index bytes at the front of a
// vertex, up to 20 the whole vertex.
uint32_t attrs_size(const GXState& g, uint32_t fmt, uint32_t lastAttr) {
  uint32_t size = 0;
  for (uint32_t attr = 0; attr <= lastAttr; ++attr) size += attr_size(g, fmt, attr);
  return size;
}

// A vertex format other than the last one's marks the state, so its draw never merges.
uint32_t calculate_last_vtx_size(GXState& g, uint32_t fmt) {
  g.lastVertexFormat = fmt;
  // A raw draw brings no vertex size, so it is summed from the decoded descriptor and formats.
  // Stream draws get theirs from the decoder instead.
  g.lastVertexSize = static_cast<uint16_t>(attrs_size(g, fmt, kLastArrayAttr));
  g.stateDirty = true;
  return g.lastVertexSize;
}

PipelineStateSlot* pipeline_state_slots() {
  static const auto slots = std::make_unique<PipelineStateSlot[]>(kPipelineStateSlots);
  return slots.get();
}

PipelineStateMemo& pipeline_state_memo() {
  static PipelineStateMemo memo;
  return memo;
}

const ResolvedPipelineState& cached_pipeline_state(const PipelineConfig& config) {
  PipelineStateSlot* slots = pipeline_state_slots();
  // Both the hash and the comparison below work on the raw bytes, padding included. Equal
  // configurations therefore need equal padding, or they miss each other's slot and are analysed
  // again.
  const uint64_t hash = XXH3_64bits_withSeed(&config, sizeof(config), 1);
  // Each hash has exactly one slot. Two configurations that agree in the low ten bits of their
  // hashes replace each other in turn, which costs time but no correctness, as the full bytes are
  // compared.
  PipelineStateSlot& slot = slots[hash & (kPipelineStateSlots - 1)];
  const uint32_t frame = gfx::current_frame();
  if (slot.valid && slot.state.configHash == hash && std::memcmp(&slot.config, &config, sizeof(config)) == 0) {
    // Once a frame the cache learns that the pipeline is in use, so that it is not evicted under the frame's draws;
    // one it evicted meanwhile is requested again.
    if (slot.touchedFrame != frame && !gfx::touch_pipeline(slot.state.pipeline)) {
      slot.state.pipeline = gfx::pipeline_ref(config);
    }
    slot.touchedFrame = frame;
    return slot.state;
  }
  // Analysed first: a configuration it refuses leaves the slot as it was.
  ShaderInfo info = build_shader_info(config.shaderConfig);
  // A refusal is stored like any other result, with pipeline 0, so the next draw with this
  // configuration finds it without a new analysis.
  const bool refused = !normal_groups_admissible(config.shaderConfig, info.sampledTexCoords);
  // Copied as bytes because a plain assignment need not carry the padding over, and the comparison
  // above would then fail.
  std::memcpy(static_cast<void*>(&slot.config), &config, sizeof(config));
  slot.state = {refused ? 0 : gfx::pipeline_ref(config), hash, config.dstAlpha, info, refused};
  slot.valid = true;
  slot.touchedFrame = frame;
  // The reference points into the slot and lasts only until another configuration takes it over.
  return slot.state;
}

// Compares a few cheap keys before a configuration is built and hashed. The frame is one of them,
// so each frame goes through cached_pipeline_state at least once and tells the pipeline cache that
// the pipeline is in use.
const ResolvedPipelineState& resolve_pipeline_state(uint32_t prim, uint32_t fmt) {
  PipelineStateMemo& memo = pipeline_state_memo();
  const GXState& g = g_gxState;
  const uint32_t samples = gfx::get_sample_count();
  const uint32_t frame = gfx::current_frame();
  if (memo.state && memo.frame == frame && memo.epoch == g.stateEpoch && memo.sampleCount == samples &&
      memo.primitive == prim && memo.format == fmt) {
    return *memo.state;
  }
  PipelineConfig config;
  populate_pipeline_config(config, static_cast<GXPrimitive>(prim), fmt);
  // If the analysis throws, the assignment does not happen and the keys below are not touched, so
  // the memo still holds its earlier, matching entry.
  memo.state = cached_pipeline_state(config);
  memo.frame = frame;
  memo.epoch = g.stateEpoch;
  memo.sampleCount = samples;
  memo.primitive = prim;
  memo.format = fmt;
  return *memo.state;
}

// Interpolation is considered only when a frame rate is set for it and the projection is
// perspective, which is type 0.
bool interpolation_candidate() {
  return gx::detail::g_frameInterpolationFps != 0 && g_gxState.projectionType == 0;
}

// Adds up what the draw would push into each region and asks whether the batch can take it,
// without pushing anything. Resolving the pipeline may throw std::out_of_range, which the callers
// turn into a dropped draw.
bool admit_draw(uint32_t prim, uint32_t fmt, uint16_t count, uint64_t bytes, bool merged) {
  const IndexTemplate& entry = cached_index_template(prim, count);
  gfx::RegionBytes needs{bytes, 0, uint64_t{entry.indexCount} * 2, 0};
  // A merged draw shares the uniforms and arrays of the draw it extends, so its vertices and
  // indices are all it adds.
  if (!merged) {
    const ResolvedPipelineState& state = resolve_pipeline_state(prim, fmt);
    needs[gfx::kUniformRegion] = gfx::staging_uniform_bytes(state.shaderInfo.uniformSize);
    // A draw that may be replayed for interpolation asks for four times its uniform bytes: 512
    // become 2048.
    if (interpolation_candidate() && frame_interpolation_replay_safe()) needs[gfx::kUniformRegion] *= 4;
    const GXState& g = g_gxState;
    for (uint32_t attr = kFirstArrayAttr; attr <= kLastArrayAttr; ++attr) {
      // An empty range means that the array has not been uploaded. handle_draw_unmerged uses the
      // same test to decide on the push, and the two have to agree or the space asked for is
      // wrong.
      if (indexed(g.vtxDesc[attr]) && g.arrays[attr].storageRange.size == 0) {
        needs[gfx::kStorageRegion] += gfx::staging_storage_bytes(g.arrays[attr].size);
      }
    }
  }
  return gfx::staging_has_space(needs);
}

// The position matrices a draw's vertices may select (bit k: matrix k), and a hash of the selection.
struct PnMatrixUsage {
  uint16_t mask = 0;
  uint64_t hash = 0;
};

PnMatrixUsage pn_mtx_usage(const uint8_t* vertices, uint16_t count, uint32_t stride, bool withHash) {
  const GXState& g = g_gxState;
  if (g.vtxDesc[GX_VA_PNMTXIDX] != GX_DIRECT) {
    // Without an index in each vertex, the whole draw uses the current matrix: matrix 2 gives mask
    // 0b100. The clamp keeps the shift within the ten matrices.
    return {static_cast<uint16_t>(1u << std::min<uint32_t>(g.currentPnMatrix, 9)), 0};
  }
  PnMatrixUsage usage;
  XXH3_state_t hasher;
  if (withHash) {
    XXH3_64bits_reset_withSeed(&hasher, 0);
    XXH3_64bits_update(&hasher, &count, 2);
  }
  for (uint32_t v = 0; v < count; ++v) {
    // The matrix index is attribute 0 and so the first byte of each vertex.
    const uint8_t row = vertices[size_t{v} * stride];
    if (withHash) XXH3_64bits_update(&hasher, &row, 1);
    // The byte counts matrix rows, three to a matrix: 6 selects matrix 2 and sets bit 2. Values
    // above 29 lie past the tenth matrix and set no bit, though the hash still includes them.
    if (row <= 29) usage.mask = static_cast<uint16_t>(usage.mask | 1u << (row / 3));
  }
  if (withHash) usage.hash = XXH3_64bits_digest(&hasher);
  return usage;
}

// Hashes the shape of a draw without its matrix indices, which PnMatrixUsage hashes separately.
// Direct data is hashed by content and arrays by address and stride, so an array that is rewritten
// in place keeps its signature.
uint64_t draw_geometry_signature(uint32_t fmt, const uint8_t* vertices, uint16_t count, uint32_t stride) {
  const GXState& g = g_gxState;
  XXH3_state_t hasher;
  XXH3_64bits_reset_withSeed(&hasher, 0);
  XXH3_64bits_update(&hasher, &count, 2);
  XXH3_64bits_update(&hasher, &stride, 4);
  const uint32_t matrixPart = attrs_size(g, fmt, 8);
  // With matrix index bytes at the front, each vertex is hashed from behind them. The minimum
  // keeps the length from wrapping below zero should the computed part exceed the stride.
  if (std::min(matrixPart, stride) != 0) {
    for (uint32_t v = 0; v < count; ++v) {
      XXH3_64bits_update(&hasher, vertices + size_t{v} * stride + matrixPart, stride - std::min(matrixPart, stride));
    }
  } else {
    // Nothing has to be skipped, so the vertices form one block and a single call covers them.
    XXH3_64bits_update(&hasher, vertices, size_t{count} * stride);
  }
  for (uint32_t attr = kFirstArrayAttr; attr <= kLastArrayAttr; ++attr) {
    if (!indexed(g.vtxDesc[attr])) continue;
    XXH3_64bits_update(&hasher, &attr, 4);
    XXH3_64bits_update(&hasher, &g.arrays[attr].data, 8);
    XXH3_64bits_update(&hasher, &g.arrays[attr].stride, 1);
  }
  return XXH3_64bits_digest(&hasher);
}

uint64_t hash_u64(uint64_t value, uint64_t seed) { return XXH3_64bits_withSeed(&value, sizeof(value), seed); }

struct UnmergedDraw {
  uint32_t prim;
  uint32_t fmt;
  uint16_t count;
  gfx::Range vertRange;
  PnMatrixUsage matrices;
  uint64_t signature;
  bool interpolate;
};

// The interpolation facts of a draw that starts a record; all zero unless interpolation may use it.
UnmergedDraw describe_unmerged(uint32_t prim, uint32_t fmt, const uint8_t* vertices, uint16_t count,
                               uint32_t stride, gfx::Range vertRange) {
  UnmergedDraw draw{prim, fmt, count, vertRange, {}, 0, interpolation_candidate()};
  if (draw.interpolate) {
    draw.matrices = pn_mtx_usage(vertices, count, stride, true);
    draw.signature = draw_geometry_signature(fmt, vertices, count, stride);
  }
  return draw;
}

void handle_draw_unmerged(const UnmergedDraw& draw) {
  GXState& g = g_gxState;
  // Mode 3 culls both faces, which leaves nothing of a filled primitive but does not affect lines
  // and points. The early returns here do not clear stateDirty, since no draw was recorded for
  // this state.
  if (g.cullMode == 3 && !expanded_primitive(draw.prim)) return;
  const ResolvedPipelineState& state = resolve_pipeline_state(draw.prim, draw.fmt);
  if (state.refused || !sampled_maps_admissible(g, state.shaderInfo.sampledTextures)) return;
  const IndexTemplate& entry = cached_index_template(draw.prim, draw.count);
  const gfx::Range idx = gfx::push_indices(entry.indices.data(), uint64_t{entry.indexCount} * 2);

  BindGroupRanges ranges;
  for (uint32_t attr = kFirstArrayAttr; attr <= kLastArrayAttr; ++attr) {
    if (!indexed(g.vtxDesc[attr])) continue;
    ArrayState& array = g.arrays[attr];
    if (array.storageRange.size == 0) {
      // Uploaded once and then shared: later draws find the range filled until a load or an
      // invalidation empties it.
      array.storageRange = gfx::push_storage(reinterpret_cast<const void*>(array.data), array.size);
    }
    ranges.vaRanges[attr - kFirstArrayAttr] = array.storageRange;
  }

  resolve_sampled_textures(state.shaderInfo);
  const GXBindGroups groups = build_bind_groups(state.shaderInfo);
  FrameInterpolationDrawIdentity identity{};
  if (draw.interpolate) {
    // Format, primitive and count are packed into the seed: format 1, primitive 0x90 and 36
    // vertices give 0x01900024.
    const uint64_t s1 = XXH3_64bits_withSeed(&state.configHash, 8, draw.fmt << 24 | draw.prim << 16 | draw.count);
    const uint64_t s2 = hash_u64(groups.textureBindGroup, 0);
    // The exact key mixes in textures, matrix indices and geometry, while the shape hash stops at
    // configuration, format, primitive and count. A draw whose vertices changed thus keeps its
    // shape hash.
    identity.exactKey = hash_u64(draw.signature, hash_u64(draw.matrices.hash, hash_u64(groups.textureBindGroup, s1)));
    identity.shapeHash = s1;
    identity.bindingHash = s2;
    identity.matrixIndexHash = draw.matrices.hash;
  }
  const DrawUniformRanges uniforms = build_uniform(state.shaderInfo, draw.vertRange.offset, ranges, identity,
                                                   draw.interpolate, draw.matrices.mask);
  s_lastDrawRecordedInterpolation = draw.interpolate;

  // A line strip of 5 points has 4 instances, and 10 vertices of separate lines have 5. An odd
  // last vertex of separate lines is left out by the division.
  uint32_t instances = 1;
  if (draw.prim == GX_POINTS) instances = draw.count;
  if (draw.prim == GX_LINESTRIP) instances = draw.count - 1u;
  if (draw.prim == GX_LINES) instances = draw.count / 2u;
  gfx::push_draw_command(DrawData{state.pipeline, draw.vertRange, idx, uniforms.uniform, uniforms.interpolated,
                                  draw.count, entry.indexCount, instances, expanded_primitive(draw.prim), groups,
                                  state.dstAlpha});
  // Cleared only after the draw has been pushed. From here on, draws can extend it until something
  // marks the state again.
  g.stateDirty = false;
}

// The draw this one extends, or null.
DrawData* merge_target(uint32_t prim, uint16_t count) {
  // A clean state means that nothing has changed since the last recorded draw, so its pipeline,
  // bindings and uniforms fit this draw too. The primitive is not compared, as each template
  // supplies plain indices that can be appended.
  if (g_gxState.stateDirty || expanded_primitive(prim)) return nullptr;
  DrawData* last = gfx::get_last_draw_command();
  if (last == nullptr || last->expanded || last->instanceCount != 1 ||
      last->vertexCount + count > kMaxMergedVertices) {
    return nullptr;
  }
  return last;
}

void merge_draw(DrawData& last, uint32_t prim, const uint8_t* vertices, uint16_t count, uint32_t stride,
                gfx::Range vertRange) {
  // Kept between calls, so a merge allocates only when a template is larger than those before it.
  static std::vector<uint16_t> handle_draw_idx_buf;
  const IndexTemplate& entry = cached_index_template(prim, count);
  // The new vertices follow those already in the draw, so with 4 present, template index 2 becomes
  // 6. The limit in merge_target keeps the sums within 16 bits.
  const auto base = static_cast<uint16_t>(last.vertexCount);
  handle_draw_idx_buf.resize(entry.indexCount);
  for (uint32_t i = 0; i < entry.indexCount; ++i) {
    handle_draw_idx_buf[i] = static_cast<uint16_t>(entry.indices[i] + base);
  }
  const gfx::Range idx = gfx::push_indices(handle_draw_idx_buf.data(), uint64_t{entry.indexCount} * 2);
  // Only the sizes grow and the offsets stay. This relies on the new vertices and indices lying
  // directly behind the old ones, with no other push to those regions in between.
  last.vertRange.size += vertRange.size;
  last.idxRange.size += idx.size;
  last.vertexCount += count;
  last.indexCount += entry.indexCount;
  ++gfx::g_mergedDrawCallCount;
  // The added vertices may select further matrices, so their mask is passed on. The hash is not
  // needed here and is left out.
  if (s_lastDrawRecordedInterpolation) extend_interpolation_draw(pn_mtx_usage(vertices, count, stride, false).mask);
}

// Analysis refuses a configuration with a register, stage or matrix outside its set: the draw is dropped.
void warn_unanalysable(const std::out_of_range& refused) {
  static WarningCap cap{"draws whose shader configuration cannot be analysed", 1};
  if (cap.allows()) Log.warn("dropping draws whose shader configuration cannot be analysed: {}", refused.what());
}

// A draw of the command stream that no staging batch can hold is dropped; the stream goes on.
void warn_oversized(const DrawCommand& draw, const gfx::StagingCapacityError& tooLarge) {
  static WarningCap cap{"draws too large for a staging batch"};
  warn_capped(Log, cap, "dropping draw cmd=0x{:02X} vtxCount={} vtxSize={}: {}", draw.primitive | draw.format,
              draw.vertexCount, draw.vertexSize, tooLarge.what());
}

// An unchanged state passed the guard at the last recorded draw, but a line or point draw also depends on its
// own texture offset, so those are checked every time.
bool state_admissible(uint32_t prim, uint32_t fmt) {
  return (!g_gxState.stateDirty && !expanded_primitive(prim)) ||
         draw_state_admissible(g_gxState, static_cast<uint8_t>(prim), static_cast<uint8_t>(fmt));
}

// Draws reach the staging regions only inside a render pass; outside one they are dropped, as other commands are.
bool in_render_pass() {
  if (gfx::g_currentRenderPass < gfx::g_renderPasses.size()) return true;
  static WarningCap cap{"GX draws outside a render pass", 1};
  if (cap.allows()) Log.warn("dropping GX draws outside a render pass");
  return false;
}

bool warn_raw(WarningCap& cap) { return cap.allows() && Log.enabled(LOG_WARNING); }
}  // namespace

void handle_draw(const DrawCommand& draw) {
  if (!in_render_pass()) return;
  GXState& g = g_gxState;
  // Another format, or the 8 that a layout load leaves, means a different vertex layout. Marking
  // the state sends this draw down the unmerged path.
  if (g.lastVertexFormat != draw.format) {
    g.lastVertexFormat = draw.format;
    g.lastVertexSize = static_cast<uint16_t>(draw.vertexSize);
    g.stateDirty = true;
  }
  if (degenerate(draw.primitive, draw.vertexCount) || !state_admissible(draw.primitive, draw.format)) return;
  const uint64_t bytes = uint64_t{draw.vertexCount} * draw.vertexSize;
  // Looked up before the space check, because a draw that merges needs less room.
  DrawData* last = merge_target(draw.primitive, draw.vertexCount);
  try {
    if (!admit_draw(draw.primitive, draw.format, draw.vertexCount, bytes, last != nullptr)) {
      // Passes both handlers below and ends in the decode loop, which returns this draw's offset.
      // Nothing has been pushed so far, so the draw can be decoded again in full.
      throw gfx::StagingBatchFull{};
    }
  } catch (const std::out_of_range& refused) {
    warn_unanalysable(refused);
    return;
  } catch (const gfx::StagingCapacityError& tooLarge) {
    warn_oversized(draw, tooLarge);
    return;
  }
  const gfx::Range vertRange = gfx::push_verts(draw.vertices, bytes);
  if (last != nullptr) {
    merge_draw(*last, draw.primitive, draw.vertices, draw.vertexCount, draw.vertexSize, vertRange);
    return;
  }
  handle_draw_unmerged(
      describe_unmerged(draw.primitive, draw.format, draw.vertices, draw.vertexCount, draw.vertexSize, vertRange));
}

void clear_pipeline_states() {
  // The memo has to go with the slots, or it could still answer with a pipeline from before the
  // clear. In the slots the flag is enough, since it is tested before anything else.
  pipeline_state_memo() = {};
  PipelineStateSlot* slots = pipeline_state_slots();
  for (size_t i = 0; i < kPipelineStateSlots; ++i) slots[i].valid = false;
}

// Records a draw from the caller's memory. True also covers draws that are dropped because of the
// state or because they have too few vertices; false means that the arguments do not fit or no
// render pass is open.
bool submit_raw_draw(GXPrimitive prim, GXVtxFmt fmt, const void* data, uint16_t count, uint32_t bytes) {
  static WarningCap rawVertexSizeMismatch{"raw draw vertex-size mismatches"};
  static WarningCap rawRefused{"raw draws refused"};
  if (bytes == 0 || count == 0 || data == nullptr) return false;
  __GXFlushDirtyIfSet();
  // State and commands issued earlier have to take effect before this draw. Both calls come before
  // the lock, since process takes the same mutex to decode.
  drain();
  const uint32_t primitive = prim == GX_QUADS2 ? GX_QUADS : prim;
  if (fmt >= kVtxFormatCount || !primitive_supported(primitive)) {
    if (warn_raw(rawRefused)) Log.warn("raw draw refused: prim={} fmt={} count={}", uint32_t{prim}, fmt, count);
    return false;
  }
  GXState& g = g_gxState;
  if (!draw_state_admissible(g, static_cast<uint8_t>(primitive), static_cast<uint8_t>(fmt))) return true;
  // The stored size holds only for the format it was made for. A layout load sets that format to
  // 8, so an old size is not picked up here.
  const uint32_t v = g.lastVertexFormat == fmt ? g.lastVertexSize : calculate_last_vtx_size(g, fmt);
  // The caller's byte count has to match the layout exactly: 4 vertices of 12 bytes need 48. A
  // mismatch means that the two sides disagree about the vertex, and its data would be read
  // wrongly.
  if (bytes != uint64_t{count} * v) {
    if (warn_raw(rawVertexSizeMismatch)) {
      Log.warn("raw draw vertex-size mismatch prim={} fmt={} count={} cached_stride={} expected={} supplied={}",
               uint32_t{prim}, fmt, count, v, uint64_t{count} * v, bytes);
    }
    return false;
  }
  if (degenerate(primitive, count)) return true;

  std::unique_lock lock(renderer_gpu_mutex());
  if (!in_render_pass()) return false;
  try {
    // Raw draws are never merged, so room is asked for the uniforms and any arrays not yet
    // uploaded as well.
    if (!admit_draw(primitive, fmt, count, bytes, false)) {
      // The mutex is given up while the batch is split. Afterwards the needs are worked out anew,
      // as what has been uploaded may differ by then.
      lock.unlock();
      gfx::split_staging_batch();
      lock.lock();
      if (!admit_draw(primitive, fmt, count, bytes, false)) {
        // Unlike handle_draw, which drops a draw too large for any batch, this lets the error
        // reach the caller.
        throw gfx::StagingCapacityError("Raw draw does not fit after capacity submission");
      }
    }
  } catch (const std::out_of_range& refused) {
    warn_unanalysable(refused);
    return true;
  }
  const auto* vertices = static_cast<const uint8_t*>(data);
  const gfx::Range vertRange = gfx::push_verts(vertices, bytes);
  handle_draw_unmerged(describe_unmerged(primitive, fmt, vertices, count, v, vertRange));
  return true;
}
}  // namespace tessera::gx::fifo
