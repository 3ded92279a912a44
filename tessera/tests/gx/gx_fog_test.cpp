// Fog of every type over quads at known depths, against the fog formulas computed here from the parameters
// GXSetFog loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gx_draw_support.h"

namespace tessera {
namespace {
using testing::CellGrid;
using testing::EndFrameCapturedImage;
using testing::ExpectCells;
using testing::GxDrawTest;
using testing::Rgb;

constexpr Rgb kSurface{200, 40, 100};
constexpr GXColor kFogColor{20, 220, 160, 255};
constexpr float kDepths[] = {0.3f, 0.5f, 0.7f, 0.85f};

// A fog parameter as its register keeps it: the top 20 bits of the float.
float Register20(float value) { return std::bit_cast<float>(std::bit_cast<uint32_t>(value) & 0xFFFFF000u); }

struct FogPlanes {
  float startZ, endZ, nearZ, farZ;
};

// The fog density at GX depth d (0 near, 1 far) of the given type, from the loaded A, B and C.
double FogDensity(uint32_t type, const FogPlanes& p, float d) {
  const double z = std::round(static_cast<double>(d) * 16777216.0);
  double ze;
  float c;
  if (type & 8) {
    ze = Register20((p.farZ - p.nearZ) / (p.endZ - p.startZ)) * z / 16777216.0;
    c = Register20((p.startZ - p.nearZ) / (p.endZ - p.startZ));
  } else {
    float b = p.farZ / (p.farZ - p.nearZ);
    int n = 0;
    while (b > 1) b /= 2, ++n;
    while (b > 0 && b < 0.5f) b *= 2, --n;
    const float scaled = p.nearZ * p.farZ / ((p.farZ - p.nearZ) * (p.endZ - p.startZ)) * std::ldexp(1.0f, -(n + 1));
    const float a = Register20(scaled);
    const double magnitude = static_cast<double>(static_cast<int64_t>(b * 8388638.0f));
    const auto shifted = static_cast<double>(static_cast<uint32_t>(z) >> (n + 1));
    ze = a * 16777216.0 / (magnitude - shifted);
    c = Register20(p.startZ / (p.endZ - p.startZ));
  }
  const double f = std::clamp(ze - c, 0.0, 1.0);
  switch (type & 7) {
    case 4: return 1 - std::exp2(-8 * f);
    case 5: return 1 - std::exp2(-8 * f * f);
    case 6: return std::exp2(-8 * (1 - f));
    case 7: return std::exp2(-8 * (1 - f) * (1 - f));
    default: return f;
  }
}

TEST_F(GxDrawTest, FogOfEveryTypeMatchesItsFormulaAtEachDepth) {
  const FogPlanes perspective{1.2f, 4.0f, 1.0f, 10.0f}, orthographic{0.2f, 0.8f, 0.0f, 1.0f};
  std::vector<Rgb> want;
  for (const uint32_t type : {2u, 4u, 5u, 6u, 7u, 10u, 12u, 13u, 14u, 15u}) {
    const FogPlanes& p = type & 8 ? orthographic : perspective;
    GXSetFog(type, p.startZ, p.endZ, p.nearZ, p.farZ, kFogColor);
    for (const float d : kDepths) {
      CellGrid::Draw(want.size(), kSurface.r, kSurface.g, kSurface.b, 255, -d);
      const double density = std::clamp(FogDensity(type, p, d), 0.0, 1.0);
      const auto mix = [&](int surface, int fog) {
        return static_cast<int>(std::lround(surface + (fog - surface) * density));
      };
      want.push_back({mix(kSurface.r, kFogColor.r), mix(kSurface.g, kFogColor.g), mix(kSurface.b, kFogColor.b)});
    }
  }
  ExpectCells(EndFrameCapturedImage(), want);
}
}  // namespace
}  // namespace tessera
