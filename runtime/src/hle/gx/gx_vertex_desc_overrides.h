// The game's vertex descriptor, attribute format, array and texture-coordinate calls: kept in the bridge's
// vertex state and mirrored to the graphics layer with indices given as direct. Guest thread only.
#pragma once

#include <cstdint>

extern "C" {
// Declares, with C linkage, the calls that set or read back vertex descriptors, attribute formats,
// arrays and texture-coordinate generation, along with line and point size and a sphere draw.
// Every argument is a plain 32-bit word and nothing is returned, so the getters take destination
// parameters and the list forms take one list word in place of separate values.
void GX__ClearVtxDesc_800341f0();
void GX__SetVtxDesc_80033940(uint32_t attribute, uint32_t descriptor);
void GX__SetVtxDescv_80033bb0(uint32_t list);
void GX__GetVtxDesc_80033fa0(uint32_t attribute, uint32_t destination);
void GX__GetVtxDescv_80034160(uint32_t list);
void GX__SetVtxAttrFmt_80034230(uint32_t format, uint32_t attribute, uint32_t cnt, uint32_t type, uint32_t frac);
void GX__SetVtxAttrFmtv_800343d0(uint32_t format, uint32_t list);
// Takes three destinations, one for each value the matching setter receives as cnt, type and frac.
void GX__GetVtxAttrFmt_80034620(uint32_t format, uint32_t attribute, uint32_t cntDestination, uint32_t typeDestination,
                                uint32_t fracDestination);
void GX__GetVtxAttrFmtv_80034880(uint32_t format, uint32_t list);
void GX__SetArray_80034900(uint32_t attribute, uint32_t base, uint32_t stride);
// Has the same parameters as the declaration above; only the suffix tells the two entry points
// apart, so both names must stay.
void GX__SetArray_80034788(uint32_t attribute, uint32_t base, uint32_t stride);
void GX__SetNumTexGens_80034ba0(uint32_t count);
void GX__SetTexCoordGen2_80034950(uint32_t coordinate, uint32_t type, uint32_t source, uint32_t matrix,
                                  uint32_t normalize, uint32_t postMatrix);
void GX__EnableTexOffsets_80035a80(uint32_t coordinate, uint32_t lineEnable, uint32_t pointEnable);
void GX__SetLineWidth_80035a00(uint32_t width, uint32_t texOffsets);
void GX__SetPointSize_80035a40(uint32_t size, uint32_t texOffsets);
void GX__SetTexCoordScaleManually_80037A10(uint32_t coordinate, uint32_t enable, uint32_t sScale, uint32_t tScale);
void GX__SetTexCoordBias_80037b00(uint32_t coordinate, uint32_t sBias, uint32_t tBias);
void GX__DrawSphere_800393d0(uint32_t majorDivisions, uint32_t minorDivisions);
}
