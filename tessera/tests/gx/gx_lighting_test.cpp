// The lit colour channel over flat quads facing the viewer, against the lighting equation computed here: diffuse
// and attenuation functions, ambient and material from registers or the vertex, and several lights at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

using Vec3 = std::array<double, 3>;

double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The vector must not be zero, as its length is the divisor.
Vec3 Unit(const Vec3& v) {
  const double length = std::sqrt(Dot(v, v));
  return {v[0] / length, v[1] / length, v[2] / length};
}

// A light far away in the direction toward (seen from the quad), so that every vertex of a cell sees it alike.
struct TestLight {
  GXColor color;
  Vec3 toward;
  Vec3 spotDirection;  // as given to GXInitLightDir: from the light onto the scene
  // Constant, linear and quadratic coefficients: a forms the numerator of the attenuation and k
  // the denominator.
  float a[3], k[3];
};

// Also serves as the distance in the spotlight's k polynomial: 0.5 + 0.0001 x 10000 = 1.5 for the
// second light.
constexpr double kDistance = 10000;
// The third light lies behind the quads, with a negative z, so its diffuse cosine is negative and
// tells the signed diffuse function from the clamped one.
const TestLight kLights[3] = {
    {{200, 120, 60, 180}, {0.3, -0.2, 0.9}, {-0.2, -0.1, -0.97}, {0, 0, 1}, {1, 0, 0}},
    {{70, 255, 140, 90}, {-0.4, 0.1, 0.8}, {0.5, -0.2, -0.8}, {0.2, 0.5, 0.3}, {0.5, 1e-4f, 0}},
    {{90, 200, 255, 60}, {0.5, 0.5, -0.6}, {0.1, 0.1, -1}, {0.6, 0.4, 0}, {1, 0, 0}},
};
constexpr GXColor kAmbient{30, 60, 90, 40}, kMaterial{250, 200, 150, 220}, kVertexColor{180, 230, 100, 160};

// A source of 0 reads the channel register and 1 the vertex colour; bit i of lightMask turns on
// kLights[i].
struct LightingCase {
  bool enabled;
  uint32_t ambSrc, matSrc, lightMask, diffFn, attnFn;
  bool alpha;  // shows the channel's alpha as grey
};

uint8_t Component(const GXColor& c, int i) { return i == 0 ? c.r : i == 1 ? c.g : i == 2 ? c.b : c.a; }

// One light's contribution factor attn x diffuse, for the facing normal.
double LightFactor(const TestLight& light, uint32_t diffFn, uint32_t attnFn) {
  const Vec3 normal{0, 0, 1};
  const Vec3 ldir = Unit(light.toward);
  // Negated so that it points from the scene back to the light, like ldir, and the two can be
  // compared by their cosine.
  const Vec3 dir = Unit({-light.spotDirection[0], -light.spotDirection[1], -light.spotDirection[2]});
  const auto poly = [](const float c[3], double x, double y) { return c[0] + c[1] * x + c[2] * y; };
  double attn = 1;
  if (attnFn == 0) {
    // Specular: both polynomials take the cosine between the normal and dir, which is set to 0 for
    // a light behind the surface. Such a light can still contribute: for the third one a[0] / k[0]
    // leaves 0.6.
    const double s = Dot(normal, ldir) >= 0 ? std::max(0.0, Dot(normal, dir)) : 0.0;
    const double cosAttn = poly(light.a, s, s * s), distAttn = poly(light.k, s, s * s);
    // A zero denominator is not divided by; the sign of the numerator then decides between full
    // light and none.
    attn = distAttn != 0 ? std::max(0.0, cosAttn / distAttn) : (cosAttn > 0 ? 1 : 0);
  } else if (attnFn == 1) {
    // Spotlight: a is evaluated at the cosine off the spot axis and k at the distance. The second
    // light has a cosine near 0.991, which gives about 0.99 / 1.5 = 0.66.
    const double cosine = std::max(0.0, Dot(ldir, dir));
    attn = std::max(0.0, poly(light.a, cosine, cosine * cosine) / poly(light.k, kDistance, kDistance * kDistance));
  }
  const double d = Dot(ldir, normal);
  // Function 1 keeps the sign, so the third light's cosine of about -0.65 takes light away;
  // function 2 stops at 0, and function 0 ignores the angle.
  const double diffuse = diffFn == 1 ? d : diffFn == 2 ? std::max(0.0, d) : 1.0;
  return attn * diffuse;
}

int ChannelValue(const LightingCase& c, int component) {
  const int material = Component(c.matSrc == 1 ? kVertexColor : kMaterial, component);
  if (!c.enabled) return material;
  // A specular channel has no diffuse function.
  const uint32_t diffFn = c.attnFn == 0 ? 0 : c.diffFn;
  int lighting = Component(c.ambSrc == 1 ? kVertexColor : kAmbient, component);
  for (int i = 0; i < 3; ++i) {
    if (c.lightMask & (1u << i)) {
      const double factor = LightFactor(kLights[i], diffFn, c.attnFn);
      // Each light is rounded to an integer before it is added; rounding just the final sum could
      // differ by a step. Contributions may be negative, so clamping waits until the lights are
      // summed.
      lighting += static_cast<int>(std::lround(factor * Component(kLights[i].color, component)));
    }
  }
  const int lacc = std::clamp(lighting, 0, 255);
  // Adding the top bit turns 255 into 256, so full light returns the material unchanged: 250 x 256
  // >> 8 is 250, while a factor of 255 would give 249.
  return (material * (lacc + (lacc >> 7))) >> 8;
}

Rgb Reference(const LightingCase& c) {
  if (c.alpha) {
    const int a = ChannelValue(c, 3);
    return {a, a, a};
  }
  return {ChannelValue(c, 0), ChannelValue(c, 1), ChannelValue(c, 2)};
}

// Gives 98 cases: for colour and again for alpha, four unlit source pairs and 45 lit combinations
// of five masks, three diffuse and three attenuation functions.
std::vector<LightingCase> Cases() {
  std::vector<LightingCase> cases;
  for (const bool alpha : {false, true}) {
    for (uint32_t source = 0; source < 4; ++source) cases.push_back({false, source & 1, source >> 1, 0, 0, 2, alpha});
    uint32_t i = 0;
    for (const uint32_t mask : {1u, 2u, 4u, 6u, 7u}) {
      for (uint32_t diffFn = 0; diffFn < 3; ++diffFn) {
        for (uint32_t attnFn = 0; attnFn < 3; ++attnFn, ++i) {
          // The sources cycle with i instead of multiplying the cases by four. Nine cases per mask
          // shift the cycle by one, so a given function pair meets other sources under the next
          // mask.
          cases.push_back({true, i & 1, (i >> 1) & 1, mask, diffFn, attnFn, alpha});
        }
      }
    }
  }
  return cases;
}

void DrawLitCell(size_t index) {
  const auto [x, y] = CellGrid::Origin(index);
  GXBegin(gx::GX_QUADS, 0, 4);
  for (const auto& [cx, cy] : {std::pair{x + 1, y + 1}, std::pair{x + CellGrid::kSize - 1, y + 1},
                               std::pair{x + CellGrid::kSize - 1, y + CellGrid::kSize - 1},
                               std::pair{x + 1, y + CellGrid::kSize - 1}}) {
    // Corners are inset by one unit, which keeps a quad off its neighbours. The calls follow the
    // vertex order position, normal, colour.
    GXPosition3f32(cx, cy, -0.5f);
    GXNormal3f32(0, 0, 1);
    GXColor4u8(kVertexColor.r, kVertexColor.g, kVertexColor.b, kVertexColor.a);
  }
  GXEnd();
}

TEST_F(GxDrawTest, LitChannelMatchesTheLightingEquation) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  // Keeps the normal at (0, 0, 1), the value LightFactor assumes.
  GXLoadNrmMtxImm(identity, 0);
  GXSetChanAmbColor(4, kAmbient);
  GXSetChanMatColor(4, kMaterial);
  const std::vector<LightingCase> cases = Cases();
  std::vector<Rgb> want;
  for (size_t index = 0; index < cases.size(); ++index) {
    const LightingCase& c = cases[index];
    const auto [x, y] = CellGrid::Origin(index);
    const double centre[2] = {x + CellGrid::kSize / 2, y + CellGrid::kSize / 2};
    // The lights are loaded again for each cell, because their positions are measured from its
    // centre at depth -0.5. One fixed position would change the direction from cell to cell.
    for (uint32_t i = 0; i < 3; ++i) {
      const TestLight& light = kLights[i];
      const Vec3 toward = Unit(light.toward);
      GXLightObj obj{};
      GXInitLightColor(&obj, light.color);
      GXInitLightPos(&obj, static_cast<float>(centre[0] + toward[0] * kDistance),
                     static_cast<float>(centre[1] + toward[1] * kDistance),
                     static_cast<float>(-0.5 + toward[2] * kDistance));
      GXInitLightDir(&obj, static_cast<float>(light.spotDirection[0]), static_cast<float>(light.spotDirection[1]),
                     static_cast<float>(light.spotDirection[2]));
      GXInitLightAttn(&obj, light.a[0], light.a[1], light.a[2], light.k[0], light.k[1], light.k[2]);
      // The light's identifier is the same bit that lightMask uses for it.
      GXLoadLightObjImm(&obj, 1u << i);
    }
    GXSetChanCtrl(4, c.enabled, c.ambSrc, c.matSrc, c.lightMask, c.diffFn, c.attnFn);
    GXSetTevColorIn(0, 15, 15, 15, c.alpha ? 11 : 10);  // the rasterised colour or its alpha
    GXSetTevColorOp(0, 0, 0, 0, true, 0);
    DrawLitCell(index);
    // Pushed in drawing order, so that entry index belongs to the cell of that index when the
    // whole frame is compared.
    want.push_back(Reference(c));
  }
  ExpectCells(EndFrameCapturedImage(), want);
}
}  // namespace
}  // namespace tessera
