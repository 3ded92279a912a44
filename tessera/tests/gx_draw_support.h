// Drawing through the GX API in screen pixels on the running renderer, and comparing the frame with a CPU reference.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "frame_capture_support.h"
#include "renderer_session.h"
#include "tessera/fifo/command_stream.h"
#include "tessera/gx/gx_immediate.h"
#include "tessera/gx/gx_init.h"
#include "tessera/gx/gx_lighting.h"
#include "tessera/gx/gx_pixel.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/gx_tev.h"
#include "tessera/gx/gx_texgen.h"
#include "tessera/gx/gx_transform.h"
#include "tessera/gx/gx_vertex_desc.h"

namespace tessera::testing {
struct Vertex {
  float x, y;
  uint8_t r, g, b, a;
};

// GXInit, then screen pixels as positions: x right, y down over 640 x `height` of the EFB, depth kept.
inline void InitScreenTransform(uint32_t height) {
  GXInit(nullptr, 0);
  const float ortho[4][4] = {
      {2.0f / 640, 0, 0, -1}, {0, -2.0f / static_cast<float>(height), 0, 1}, {0, 0, -1, -1}, {0, 0, 0, 1}};
  GXSetProjection(ortho, 1);
  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(identity, 0);
  GXSetCurrentMtx(0);
  GXSetViewport(0, 0, 640, static_cast<float>(height), 0, 1);
  GXSetScissor(0, 0, 640, height);
}

// Screen pixels: x right, y down over the 640x480 EFB; every draw at one depth, passing the vertex colour.
inline void SetUpScreenSpace() {
  InitScreenTransform(480);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(0, GX_VA_CLR0, GX_POS_XYZ, GX_RGBA8, 0);
  GXSetNumChans(1);
  GXSetChanCtrl(4, false, 0, 1, 0, 0, 2);  // GX_COLOR0A0 from the vertex colour
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, 0xFF, 0xFF, 4);
  GXSetTevOp(0, 4);  // GX_PASSCLR
  GXSetCullMode(0);
  GXSetZMode(false, 7, false);
  GXSetBlendMode(0, 1, 0, 0);
}

inline void Emit(uint8_t primitive, const std::vector<Vertex>& vertices) {
  GXBegin(primitive, 0, static_cast<uint16_t>(vertices.size()));
  for (const Vertex& v : vertices) {
    GXPosition3f32(v.x, v.y, -0.5f);
    GXColor4u8(v.r, v.g, v.b, v.a);
  }
  GXEnd();
}

// A quad of whole pixels [x0, x1) x [y0, y1) in one colour at view-space depth z (the GX depth is -z).
inline void Rect(float x0, float y0, float x1, float y1, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                 float z = -0.5f) {
  GXBegin(gx::GX_QUADS, 0, 4);
  for (const auto& corner : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x1, y1}, std::pair{x0, y1}}) {
    GXPosition3f32(corner.first, corner.second, z);
    GXColor4u8(r, g, b, a);
  }
  GXEnd();
}

// Each test draws into a frame of its own that begins cleared to black, whatever clear colour the previous test's
// GXInit left.
class GxDrawTest : public RendererSession {
 protected:
  void SetUp() override {
    RendererSession::SetUp();
    if (IsSkipped()) return;
    gx::g_gxState.clearColor = {0.0f, 0.0f, 0.0f, 1.0f};
    EndOpenFrame();
    ASSERT_TRUE(tessera_begin_frame());
    ASSERT_TRUE(tessera_wait_for_frame_worker());  // the frame has begun before the test changes any state
    SetUpScreenSpace();
  }
};

// Every pixel the reference decides within 1/255; the reference sees the pixel centre in logical units (the EFB
// is 640 of them wide, and taller than the 480 rows the viewport covers) and returns nothing for pixels too near
// an edge to decide.
inline void ExpectPixels(const CapturedImage& image,
                         const std::function<std::optional<Rgb>(float x, float y)>& reference) {
  ASSERT_GT(image.width, 0u);
  uint32_t checked = 0;
  for (uint32_t py = 0; py < image.height; ++py) {
    for (uint32_t px = 0; px < image.width; ++px) {
      const float scale = 640.0f / static_cast<float>(image.width);
      const float x = (static_cast<float>(px) + 0.5f) * scale;
      const float y = (static_cast<float>(py) + 0.5f) * scale;
      const std::optional<Rgb> want = reference(x, y);
      if (!want) continue;
      ++checked;
      const uint8_t* bgra = image.bgra.data() + (size_t{py} * image.width + px) * 4;
      if (std::abs(bgra[2] - want->r) > 1 || std::abs(bgra[1] - want->g) > 1 || std::abs(bgra[0] - want->b) > 1) {
        ADD_FAILURE() << "pixel " << px << "," << py << ": " << int{bgra[2]} << " " << int{bgra[1]} << " "
                      << int{bgra[0]} << ", want " << want->r << " " << want->g << " " << want->b;
        return;
      }
    }
  }
  EXPECT_GT(checked, image.width * image.height / 2);
}

// A grid of small cells over the EFB, one case per cell: the cell's rectangle, and the reference that checks
// each cell's inside (away from its edges) against its own expected colour and leaves the gaps to the caller.
struct CellGrid {
  static constexpr float kSize = 16, kMargin = 3;
  static constexpr int kColumns = 40;

  static std::pair<float, float> Origin(size_t index) {
    return {static_cast<float>(index % kColumns) * kSize, static_cast<float>(index / kColumns) * kSize};
  }
  static void Draw(size_t index, uint8_t r, uint8_t g, uint8_t b, uint8_t a, float z = -0.5f) {
    const auto [x, y] = Origin(index);
    Rect(x + 1, y + 1, x + kSize - 1, y + kSize - 1, r, g, b, a, z);
  }
  // The index of the cell whose inside holds (x, y), if any.
  static std::optional<size_t> CellAt(float x, float y, size_t count) {
    const float cx = std::fmod(x, kSize), cy = std::fmod(y, kSize);
    if (cx < kMargin || cx > kSize - kMargin || cy < kMargin || cy > kSize - kMargin) return std::nullopt;
    const size_t index = static_cast<size_t>(y / kSize) * kColumns + static_cast<size_t>(x / kSize);
    if (x >= kSize * kColumns || index >= count) return std::nullopt;
    return index;
  }
};

// Checks the inside of every cell against its expected colour (the rest of the frame is not checked).
inline void ExpectCells(const CapturedImage& image, const std::vector<Rgb>& want) {
  ASSERT_GT(image.width, 0u);
  const float scale = 640.0f / static_cast<float>(image.width);
  std::vector<bool> failed(want.size());
  int failures = 0;
  for (uint32_t py = 0; py < image.height; ++py) {
    for (uint32_t px = 0; px < image.width; ++px) {
      const float x = (static_cast<float>(px) + 0.5f) * scale, y = (static_cast<float>(py) + 0.5f) * scale;
      const std::optional<size_t> cell = CellGrid::CellAt(x, y, want.size());
      if (!cell || failed[*cell]) continue;
      const uint8_t* bgra = image.bgra.data() + (size_t{py} * image.width + px) * 4;
      const Rgb& w = want[*cell];
      if (std::abs(bgra[2] - w.r) > 1 || std::abs(bgra[1] - w.g) > 1 || std::abs(bgra[0] - w.b) > 1) {
        failed[*cell] = true;
        ++failures;
        ADD_FAILURE() << "case " << *cell << " at pixel " << px << "," << py << ": " << int{bgra[2]} << " "
                      << int{bgra[1]} << " " << int{bgra[0]} << ", want " << w.r << " " << w.g << " " << w.b;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// The TEV's integer combiner, written out from the console's formula for one channel.
inline int TevRegular(int a, int b, int c, int d, int bias, int scale, bool subtract, bool clamp) {
  int dBiased = d + bias;
  int l = (a << 8) + (b - a) * (c + (c >> 7));
  if (scale == 1 || scale == 2) {
    dBiased <<= scale;
    l <<= scale;
  }
  if (scale != 3) l += subtract ? 127 : 128;
  l >>= 8;
  int result = subtract ? dBiased - l : dBiased + l;
  if (scale == 3) result >>= 1;
  return clamp ? std::clamp(result, 0, 255) : result;
}
}  // namespace tessera::testing
