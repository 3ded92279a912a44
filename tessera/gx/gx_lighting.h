// GX entry points of lighting: light objects, their loads, and the colour channels.
#pragma once

#include <cstdint>

#include "tessera/core/gx_types.h"

// The initialisers only fill the caller's object.
void GXInitLightColor(GXLightObj* obj, GXColor color);
void GXInitLightPos(GXLightObj* obj, float x, float y, float z);
void GXInitLightDir(GXLightObj* obj, float x, float y, float z);
// Sets both coefficient triples, so it replaces the results of GXInitLightSpot and
// GXInitLightDistAttn.
void GXInitLightAttn(GXLightObj* obj, float a0, float a1, float a2, float k0, float k1, float k2);
void GXInitLightAttnA(GXLightObj* obj, float a0, float a1, float a2);
void GXInitLightAttnK(GXLightObj* obj, float k0, float k1, float k2);
// A cutoff outside 0 to 90 degrees, or 0 itself, gives a light without angular falloff.
void GXInitLightSpot(GXLightObj* obj, float cutoffDegrees, uint32_t spotFn);
// Chooses coefficients that bring the light down to refBrightness at refDistance.
void GXInitLightDistAttn(GXLightObj* obj, float refDistance, float refBrightness, uint32_t distFn);
// Overwrites position and direction, so call it instead of GXInitLightPos and GXInitLightDir. x,
// y, z should have unit length.
void GXInitSpecularDir(GXLightObj* obj, float x, float y, float z);
void GXInitSpecularDirHA(GXLightObj* obj, float x, float y, float z, float hx, float hy, float hz);
void GXGetLightAttnA(const GXLightObj* obj, float* a0, float* a1, float* a2);
void GXGetLightAttnK(const GXLightObj* obj, float* k0, float* k1, float* k2);
void GXGetLightPos(const GXLightObj* obj, float* x, float* y, float* z);
// Reverses the stored direction, which matches what GXInitLightDir was given but not the
// half-angle of a specular light.
void GXGetLightDir(const GXLightObj* obj, float* x, float* y, float* z);
void GXGetLightColor(const GXLightObj* obj, GXColor* color);

// Game thread only. lightId is one bit of lights 0-7; channels are 0-5.
void GXLoadLightObjImm(const GXLightObj* obj, uint32_t lightId);
void GXSetChanAmbColor(uint32_t channel, GXColor color);
void GXSetChanMatColor(uint32_t channel, GXColor color);
// Part of the change waits for the next dirty flush.
void GXSetNumChans(uint8_t count);
// Channels 4 and 5 drive a colour control and its alpha control with the same settings.
void GXSetChanCtrl(uint32_t channel, bool enable, uint32_t ambSrc, uint32_t matSrc, uint32_t lightMask,
                   uint32_t diffFn, uint32_t attnFn);
