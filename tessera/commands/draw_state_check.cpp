// The guest-set GX state values that no draw can be built from.
#include "tessera/commands/draw_state_check.h"

#include <array>
#include <utility>

#include "tessera/core/capped_warning.h"
#include "tessera/core/logging.h"
#include "tessera/fifo/command_stream.h"
#include "tessera/shaders/shader_stage_facts.h"

namespace tessera::gx::fifo {
namespace {
// Decides whether a draw can be built from the current registers, so that a bad value costs one
// draw and not the process. check_draw_state only looks and returns the first cause it meets;
// draw_state_admissible passes that cause to admissible, which logs it and answers with a bool.
// normal_groups_admissible and sampled_maps_admissible need what the shader analysis found
// sampled, so they can run only once that is known. All three share one table of warning caps, so
// a cause reported through one of them counts for the others too.
constexpr Module Log{"tessera::gx::fifo"};
constexpr uint32_t kNone = 0;
constexpr uint32_t kDirect = 1;
constexpr uint32_t kNormal = 10;
constexpr uint32_t kNormalSetComponents = 9;  // normal, binormal and tangent
constexpr uint32_t kIndexPerGroup = 3;        // one index for each of the three
constexpr uint32_t kSizedTypes = 5;           // U8, S8, U16, S16 and F32
constexpr uint32_t kIdentityPostMatrix = 125;
constexpr uint32_t kFirstPostMatrix = 64;

constexpr uint32_t kKonstColorInput = 14;  // GX_CC_KONST
constexpr uint32_t kKonstAlphaInput = 6;   // GX_CA_KONST

bool any_input_is(uint32_t input, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return a == input || b == input || c == input || d == input;
}

// Only a selector the stage's combiner reads through a konstant input can leave it without a value.
bool konst_selectors_valid(const TevStage& stage) {
  // A combiner reads its konstant only when one of its four inputs names it. With kcSel 9 and no
  // colour input equal to 14 the stage passes; with colorC equal to 14 it is refused.
  const bool readsColor = any_input_is(kKonstColorInput, stage.colorA, stage.colorB, stage.colorC, stage.colorD);
  const bool readsAlpha = any_input_is(kKonstAlphaInput, stage.alphaA, stage.alphaB, stage.alphaC, stage.alphaD);
  const bool colorUndefined = stage.kcSel >= 8 && stage.kcSel <= 11;
  const bool alphaUndefined = stage.kaSel >= 8 && stage.kaSel <= 15;
  return !(readsColor && colorUndefined) && !(readsAlpha && alphaUndefined);
}

// Direct data needs a size for its type; indexed data is read from its array, which types 6 and 7 have no reader for
// (colours up to RGBA8, the others up to type 5 read as unorm bytes).
DrawRefusal check_vertex_format(const GXState& state, uint8_t fmt) {
  // Attributes 9 to 20 are position, normal, the two colours and the eight texture coordinates.
  // The matrix indices below 9 have no component type to check.
  for (uint32_t attr = 9; attr <= 20; ++attr) {
    if (state.vtxDesc[attr] == kNone) continue;
    const bool direct = state.vtxDesc[attr] == kDirect;
    const uint32_t type = state.vtxFormats[fmt][attr].compType;
    if (attr == 11 || attr == 12) {
      if (type >= 6) return direct ? DrawRefusal::ColorFormat : DrawRefusal::IndexedColorFormat;
    } else if (type >= 6 || (direct && type == 5)) {
      return direct ? DrawRefusal::ComponentType : DrawRefusal::IndexedComponentType;
    }
  }
  return DrawRefusal::None;
}

// The S wrap mode is in bits 0-1 of mode0 and the T mode in bits 2-3; either one being 3 fails.
// For mode0 = 0xC, S is 0 and T is 3, so the map is refused.
bool wrap_valid(const GXState& state, uint32_t map) {
  const uint32_t mode0 = state.texMaps[map].mode0;
  return (mode0 & 3) != 3 && ((mode0 >> 2) & 3) != 3;
}

DrawRefusal check_tev(const GXState& state) {
  // The second bound keeps the index inside tevStages, because the Count check does not cover the
  // TEV stage count.
  for (uint32_t s = 0; s < state.numTevStages && s < kTevStageCount; ++s) {
    const TevStage& stage = state.tevStages[s];
    if (!konst_selectors_valid(stage)) return DrawRefusal::KonstSelector;
    // A stage with a texMap outside the table samples nothing here, and wrap_valid must not index
    // with it. Maps read by indirect stages are left to sampled_maps_admissible.
    if (stage.texMap < kTexMapCount && !wrap_valid(state, stage.texMap)) return DrawRefusal::Wrap;
  }
  return DrawRefusal::None;
}

// Each text serves twice, as the name of the cause's warning cap and in the log line. None is
// handled as well because a cap is built for every index.
const char* refusal_text(DrawRefusal refusal) {
  switch (refusal) {
    case DrawRefusal::ColorFormat: return "a direct colour attribute has colour format 6 or 7";
    case DrawRefusal::ComponentType: return "a direct attribute has component type 5 to 7";
    case DrawRefusal::TexOffset: return "the line or point texture offset is 6 or 7";
    case DrawRefusal::Wrap: return "a sampled texture map has wrap mode 3";
    case DrawRefusal::KonstSelector: return "a TEV stage selects an undefined konstant colour or alpha";
    case DrawRefusal::Count: return "the texgen, indirect stage or colour channel count exceeds the state";
    case DrawRefusal::PostTexMatrix: return "a texgen selects a post-transform matrix past the table";
    case DrawRefusal::IndexedColorFormat: return "an indexed colour attribute has colour format 6 or 7";
    case DrawRefusal::IndexedComponentType: return "an indexed attribute has component type 6 or 7";
    case DrawRefusal::NormalGroupType:
      return "a texgen reads the binormal or tangent of a one-index normal set of component type 5";
    case DrawRefusal::None: break;
  }
  return "";
}

// Expands to one cap per enumerator, so that caps[i] belongs to the cause with value i. This holds
// while DrawRefusal counts up from 0 without gaps and kDrawRefusalCount equals its number of
// enumerators.
template <size_t... Refusal>
std::array<WarningCap, sizeof...(Refusal)> refusal_caps(std::index_sequence<Refusal...>) {
  return {WarningCap{refusal_text(static_cast<DrawRefusal>(Refusal)), 1}...};
}

// One warning per cause.
WarningCap& refusal_cap(DrawRefusal refusal) {
  static std::array<WarningCap, kDrawRefusalCount> caps = refusal_caps(std::make_index_sequence<kDrawRefusalCount>{});
  return caps[static_cast<uint32_t>(refusal)];
}

// The cap decides only whether a line is logged; a refused draw returns false every time.
bool admissible(DrawRefusal refusal) {
  if (refusal == DrawRefusal::None) return true;
  if (refusal_cap(refusal).allows()) {
    Log.warn("dropping draws: {} (further draws with this problem are dropped silently)", refusal_text(refusal));
  }
  return false;
}
}  // namespace

DrawRefusal check_draw_state(const GXState& state, uint8_t primitive, uint8_t fmt) {
  // Comes first because the texgen loop below indexes texGens up to numTexGens.
  if (state.numTexGens > kTexCoordCount || state.numIndStages > kIndStageCount || state.numChans > 2) {
    return DrawRefusal::Count;
  }
  if (const DrawRefusal format = check_vertex_format(state, fmt & 7); format != DrawRefusal::None) return format;
  // The offset matters only to the primitive that uses it: a bad line offset left in the state
  // does not stop triangles or points.
  if ((primitive == GX_LINES || primitive == GX_LINESTRIP) && state.lineTexOffset > 5) return DrawRefusal::TexOffset;
  if (primitive == GX_POINTS && state.pointTexOffset > 5) return DrawRefusal::TexOffset;
  if (const DrawRefusal tev = check_tev(state); tev != DrawRefusal::None) return tev;
  // With dual transforms off, the postMtx values are not looked at, so stale ones cannot refuse a
  // draw.
  if ((state.dualTexTransform & 1) != 0) {
    for (uint32_t g = 0; g < state.numTexGens; ++g) {
      const uint32_t post = state.texGens[g].postMtx;
      // Matrices are numbered from 64 in steps of three rows. 123 gives 59 / 3 = 19, the last
      // entry; 124 gives 60 / 3 = 20 and is refused. 125 would also give 20, hence the separate
      // test for identity.
      if (post != kIdentityPostMatrix && (post < kFirstPostMatrix || (post - kFirstPostMatrix) / 3 >= kPostTexMatrixCount)) {
        return DrawRefusal::PostTexMatrix;
      }
    }
  }
  return DrawRefusal::None;
}

bool draw_state_admissible(const GXState& state, uint8_t primitive, uint8_t fmt) {
  return admissible(check_draw_state(state, primitive, fmt));
}

bool normal_groups_admissible(const ShaderConfig& config, std::bitset<kTexCoordCount> sampledTexCoords) {
  // Without an index per group, the binormal and tangent lie at an offset of whole components from the normal.
  const AttrConfig& normal = config.vtxAttrs[kNormal];
  // Indexed data with three indices reaches each vector through its own index, so no offset is
  // computed. Direct data has no indices and takes the offset path whatever indexCount says.
  const bool groupsAtOffsets = attr_present(config, kNormal) && normal.componentCount == kNormalSetComponents &&
                               (normal.indexCount != kIndexPerGroup || normal.attrType == kDirect);
  if (!groupsAtOffsets || normal.compType < kSizedTypes) return true;
  for (uint32_t n = 0; n < kTexCoordCount; ++n) {
    const TexGenConfig& texGen = config.texGens[n];
    // Sources 2 and 3 are the binormal and the tangent, and bump texgens read them too. A texgen
    // that does this without being sampled does not refuse the draw.
    const bool readsGroups = texGen.src == 2 || texGen.src == 3 || is_bump_texgen(texGen);
    if (sampledTexCoords.test(n) && readsGroups) return admissible(DrawRefusal::NormalGroupType);
  }
  return true;
}

bool sampled_maps_admissible(const GXState& state, std::bitset<kTexMapCount> sampled) {
  for (uint32_t map = 0; map < kTexMapCount; ++map) {
    if (sampled.test(map) && !wrap_valid(state, map)) return admissible(DrawRefusal::Wrap);
  }
  return true;
}
}  // namespace tessera::gx::fifo
