/*
 * Checks that decoding the commands GXInit queues brings g_gxState to the console's defaults. A
 * table pairs a function that spoils some state with a predicate for its default value. The test
 * spoils the fields, runs GXInit and GXFlush, drains the FIFO and then applies the predicates.
 * Spoiling must come before GXInit, so that a default which is never sent shows up as a leftover
 * value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "tessera/fifo/fifo.h"
#include "tessera/gx/gx_init.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/gx_sync.h"

namespace tessera::gx {
namespace {
// One table entry, whose name is printed when its check fails. The value scramble stores must be
// one that isDefault rejects; otherwise the entry could pass without GXInit having done anything.
struct Field {
  std::string name;
  std::function<void(GXState&)> scramble;
  std::function<bool(const GXState&)> isDefault;
};

// Colour components come from bytes divided by 255, so the last bits may differ with the order of
// the arithmetic. The tolerance is far below one byte step, about 0.0039, and cannot hide a wrong
// byte.
bool Near(float a, float b) { return std::fabs(a - b) < 1e-6f; }
bool SameVec(const Vec4& v, float x, float y, float z, float w) {
  return Near(v.x, x) && Near(v.y, y) && Near(v.z, z) && Near(v.w, w);
}

// Each field is first set to a value GXInit must overwrite, then checked after the queued state is decoded.
const std::vector<Field>& ConsoleDefaults() {
  // Built on the first call and kept, since the test walks the same table twice, once to spoil and
  // once to check.
  static const std::vector<Field> fields = {
      {"numTexGens", [](GXState& g) { g.numTexGens = 5; }, [](const GXState& g) { return g.numTexGens == 1; }},
      {"numTevStages", [](GXState& g) { g.numTevStages = 9; }, [](const GXState& g) { return g.numTevStages == 1; }},
      {"numChans", [](GXState& g) { g.numChans = 2; }, [](const GXState& g) { return g.numChans == 0; }},
      {"numIndStages", [](GXState& g) { g.numIndStages = 3; }, [](const GXState& g) { return g.numIndStages == 0; }},
      {"cullMode", [](GXState& g) { g.cullMode = 0; }, [](const GXState& g) { return g.cullMode == 2; }},
      {"blend", [](GXState& g) { g.blendMode = 1, g.blendSrcFactor = 1, g.blendDstFactor = 1; },
       [](const GXState& g) { return g.blendMode == 0 && g.blendSrcFactor == 4 && g.blendDstFactor == 5; }},
      {"updates", [](GXState& g) { g.colorUpdate = g.alphaUpdate = g.depthUpdate = false; },
       [](const GXState& g) { return g.colorUpdate && g.alphaUpdate && g.depthUpdate; }},
      {"depth", [](GXState& g) { g.depthTestEnable = false, g.depthFunc = 0; },
       [](const GXState& g) { return g.depthTestEnable && g.depthFunc == 3; }},
      {"zCompareBeforeTex", [](GXState& g) { g.zCompareBeforeTex = false; },
       [](const GXState& g) { return g.zCompareBeforeTex; }},
      {"pixelFormat", [](GXState& g) { g.pixelFormat = 2; }, [](const GXState& g) { return g.pixelFormat == 0; }},
      {"dstAlpha", [](GXState& g) { g.dstAlpha = 3; }, [](const GXState& g) { return g.dstAlpha == 0xFFFFFFFF; }},
      {"alphaCompare", [](GXState& g) { g.alphaCompare.comp0 = 1, g.alphaCompare.comp1 = 2; },
       [](const GXState& g) { return g.alphaCompare.comp0 == 7 && g.alphaCompare.comp1 == 7; }},
      {"clearColor", [](GXState& g) { g.clearColor = {0, 0, 0, 0}; },
       [](const GXState& g) { return SameVec(g.clearColor, 64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 1); }},
      {"clearDepth", [](GXState& g) { g.clearDepth = 5; }, [](const GXState& g) { return g.clearDepth == 0xFFFFFF; }},
      {"logicalScissor", [](GXState& g) { g.logicalScissor = {1, 2, 3, 4}; },
       [](const GXState& g) {
         const gfx::ClipRect& s = g.logicalScissor;
         return s.x == 0 && s.y == 0 && s.width == 640 && s.height == 480;
       }},
      {"logicalViewport", [](GXState& g) { g.logicalViewport = {1, 2, 3, 4, 0.5f, 0.6f}; },
       // The decoder divides the depth words by 2^24.
       [](const GXState& g) {
         // The far depth word is 0xFFFFFF, so it decodes to just under 1. Both 16777215 and its
         // quotient by 2^24 fit a float exactly, which lets this comparison do without a
         // tolerance.
         return g.logicalViewport == webgpu::Viewport{0, 0, 640, 480, 0, 16777215.0f / 16777216.0f};
       }},
      {"tevStage0", [](GXState& g) { g.tevStages[0] = TevStage{}; },
       [](const GXState& g) {
         const TevStage& s = g.tevStages[0];  // replace: texture colour and alpha
         // Input 15 is zero for colour A, so what remains is input D: 8 takes the texture's colour
         // and 4 its alpha.
         return s.colorD == 8 && s.colorA == 15 && s.alphaD == 4 && s.texMap == 0 && s.texCoord == 0 &&
                s.channel == 4;
       }},
      {"texGen3", [](GXState& g) { g.texGens[3] = TexGenConfig{}; },
       [](const GXState& g) {
         // Only one generator is enabled by default, so looking at generator 3 also shows that the
         // disabled ones are set up.
         const TexGenConfig& t = g.texGens[3];
         return t.type == 1 && t.src == 7 && t.mtx == 60 && t.postMtx == 125;
       }},
      {"positionDirect", [](GXState& g) { g.vtxDesc[9] = 0, g.vtxDesc[11] = 1; },
       [](const GXState& g) { return g.vtxDesc[9] == 1 && g.vtxDesc[11] == 0; }},
      {"colorChannel0", [](GXState& g) { g.colorChannelConfig[0].matSrc = 0, g.colorChannelConfig[0].lightingEnabled = 1; },
       [](const GXState& g) {
         // With lighting off the channel passes its material through, and source 1 takes that from
         // the vertex colour. Attenuation function 2 applies no attenuation.
         const ColorChannelConfig& c = g.colorChannelConfig[0];
         return c.matSrc == 1 && !c.lightingEnabled && c.attnFn == 2;
       }},
      {"channelColours", [](GXState& g) { g.colorChannelState[1] = {}; },
       [](const GXState& g) {
         // The second channel's registers are loaded although no channel is enabled. Material is
         // opaque white, while ambient is zero in alpha as well as in colour.
         const ColorChannelState& c = g.colorChannelState[1];
         return SameVec(c.matColor, 1, 1, 1, 1) && SameVec(c.ambColor, 0, 0, 0, 0);
       }},
      {"positionMatrix0", [](GXState& g) { g.pnMatrices[0].pos = {}; },
       [](const GXState& g) {
         // Reads the 3 by 4 matrix as twelve consecutive floats. The diagonal then falls on 0, 5
         // and 10, the multiples of 5, and the other entries, translation included, must be 0.
         const float* m = &g.pnMatrices[0].pos.m[0][0];
         for (int i = 0; i < 12; ++i) {
           if (m[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
         }
         return true;
       }},
      {"displayCopy", [](GXState& g) { g.dispCopySrc = {1, 1, 1, 1}, g.dispCopyDstWidth = 2; },
       [](const GXState& g) {
         // The destination stride register decodes back to the width GXInit set.
         return g.dispCopySrc == std::array<uint32_t, 4>{0, 0, 640, 480} && g.dispCopyDstWidth == 640 &&
                g.dispCopyDstHeight == 480 && g.copyYScale == 1.0f;
       }},
      {"copyFilter", [](GXState& g) { g.copyVerticalFilter = {}, g.copySamplePattern = {}; },
       [](const GXState& g) {
         // The seven weights add up to 64. Of the sample pattern just entries 0 and 23 are
         // compared.
         return g.copyVerticalFilterEnabled == 1 &&
                g.copyVerticalFilter == std::array<uint8_t, 7>{8, 8, 10, 12, 10, 8, 8} &&
                g.copySamplePattern[0] == 6 && g.copySamplePattern[23] == 6;
       }},
      {"swapTables", [](GXState& g) { g.tevSwapTables[2] = {3, 3, 3, 3}; },
       [](const GXState& g) { return g.tevSwapTables[2] == std::array<uint32_t, 4>{1, 1, 1, 3}; }},
  };
  return fields;
}

TEST(GxInitState, DrainingGXInitLeavesTheConsoleDefaults) {
  g_gxState = GXState();
  // Runs on a freshly reset state, so nothing left by another test can pass for a default.
  for (const Field& field : ConsoleDefaults()) field.scramble(g_gxState);
  GXInit(nullptr, 0);
  GXFlush();  // the lazily sent registers, as the first primitive would
  // Shows that there are commands to decode, so the checks below rest on the path through the
  // decoder.
  EXPECT_GT(fifo::get_buffer_size(), 0u);
  fifo::drain();
  EXPECT_EQ(fifo::get_buffer_size(), 0u);
  // Expectations rather than assertions, so that one run names each wrong field.
  for (const Field& field : ConsoleDefaults()) EXPECT_TRUE(field.isDefault(g_gxState)) << field.name;
  // State and FIFO are global, so both are reset for the tests that follow.
  g_gxState = GXState();
  fifo::init();
}
}  // namespace
}  // namespace tessera::gx
