// Replacements of the engine's own drawing routines: the layout library's quad and the engine's fixed vertex
// layouts. Guest thread only.
#pragma once

#include <cstdint>

struct CpuContext;

extern "C" {
// r3 base point, r4 size, r5 texture coordinate count, r6 texture coordinates, r7 colours (0: none).
void nw4r__lyt__detail__DrawQuad_801a2e60(CpuContext* ctx);
// The same, with r8 an alpha that modulates the colours' alpha.
void nw4r__lyt__detail__DrawQuad_801a33c0(CpuContext* ctx);
// Vertex layout 0-13 of the engine's primitive shapes; any type clears the descriptor first.
void EGG__DrawGX__SetVtxState_HLE(uint32_t type);
// Bound to no guest address. r3 the light texture, r2 the small-data base: blacks out the TEV colours of the
// stages the last pass leaves unused and draws their corner quad, then marks the set-up done.
void EGG__LightTexture__SetupTevFinish_HLE_8022e2bc(CpuContext* ctx);
// Bound to no guest address. The two guest calls that end the asynchronous display's render, LR at their return.
void EGG__AsyncDisplay__endRender_HLE_8020ff9c(CpuContext* ctx);
}

// The colour of `corner` (0-3) at `colors`, its alpha scaled by `alpha` / 255 unless alpha is 255; r in the top byte.
uint32_t ReadModulatedLytColor(uint32_t colors, int corner, uint32_t alpha);
// Builds the quad at `basePoint` of `size` and submits it as one raw draw, else as a one-draw list.
void EmitLytDrawQuad(uint32_t basePoint, uint32_t size, int coordCount, uint32_t texCoords, const uint32_t* colors);
