// The guest-set GX state values that no draw can be built from: such a draw is dropped, the process goes on.
#pragma once

#include <bitset>
#include <cstdint>

#include "tessera/gx/gx_state.h"
#include "tessera/pipelines/pipeline.h"

namespace tessera::gx::fifo {
enum class DrawRefusal : uint8_t {
  None,
  ColorFormat,     // direct colour in format 6-7
  ComponentType,   // direct attribute of component type 5-7
  TexOffset,       // line or point texture offset 6-7
  Wrap,            // wrap mode 3 on a sampled texture map
  KonstSelector,   // konstant colour 8-11 or alpha 8-15 on an active TEV stage
  Count,           // more texgens, indirect stages or colour channels than the state holds
  PostTexMatrix,   // post-transform matrix past the twenty of the table (not identity)
  IndexedColorFormat,    // indexed colour in format 6-7
  IndexedComponentType,  // indexed position, normal or texture coordinate of component type 6-7
  NormalGroupType,       // binormal or tangent of a one-index normal set of component type 5, read by a texgen
};
inline constexpr uint32_t kDrawRefusalCount = 11;

// The first reason a draw of `primitive` in vertex format `fmt` (0-7) cannot be built from `state`.
DrawRefusal check_draw_state(const GXState& state, uint8_t primitive, uint8_t fmt);

// check_draw_state, warning once per cause; true when the draw may go on. Game thread only.
bool draw_state_admissible(const GXState& state, uint8_t primitive, uint8_t fmt);

// Whether the generator can read each binormal and tangent the draw's shader takes (bit n of `sampledTexCoords`:
// texgen n of `config`, as the analysis found it sampled); warns as draw_state_admissible does. Game thread only.
bool normal_groups_admissible(const ShaderConfig& config, std::bitset<kTexCoordCount> sampledTexCoords);

// Whether every map of `sampled` (bit m: texture map m, as the draw's shader samples it, indirect stages
// included) has wrap modes a sampler can take; warns as draw_state_admissible does. Game thread only.
bool sampled_maps_admissible(const GXState& state, std::bitset<kTexMapCount> sampled);
}  // namespace tessera::gx::fifo
