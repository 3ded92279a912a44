// A frame open on the running renderer for textured quads: screen pixels over the whole EFB, texture coordinate 0
// from TEX0, one stage showing the texture, and the EFB cleared to black.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "gx_draw_support.h"
#include "tessera/frame/clear_pipeline.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/render_pass.h"
#include "tessera/frame/render_target_size.h"
#include "tessera/gx/gx_immediate.h"
#include "tessera/gx/gx_pixel.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/gx_tev.h"
#include "tessera/gx/gx_texgen.h"
#include "tessera/gx/gx_vertex_desc.h"
#include "tessera/textures/texture_cache.h"

namespace tessera::testing {
inline void SetUpTexturedScreenSpace() {
  // Screen pixels over the whole 640 x 528 EFB, so that logical and render pixels are the same.
  InitScreenTransform(528);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(0, GX_VA_TEX0, static_cast<GXCompCnt>(1), GX_F32, 0);  // GX_TEX_ST
  GXSetNumChans(0);
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(0, 1, 4, 60, false, 125);  // texcoord 0 = TEX0 through the identity
  GXSetNumTevStages(1);
  GXSetTevOrder(0, 0, 0, 0xFF);
  GXSetTevOp(0, 3);  // GX_REPLACE
  GXSetCullMode(0);
  GXSetZMode(false, 7, false);
  GXSetBlendMode(0, 1, 0, 0);
  GXSetAlphaUpdate(false);  // the captured frame keeps the cleared, opaque alpha
}

// Call from SetUp after the fixture registered its texture memory.
inline void BeginTexturedFrame() {
  gx::clear_texture_caches();
  gx::g_gxState.clearColor = {0, 0, 0, 1};
  ASSERT_TRUE(tessera_begin_frame());
  SetUpTexturedScreenSpace();
  // The open frame may have begun with another clear colour: the EFB is cleared to black here.
  std::lock_guard gpu(renderer_gpu_mutex());
  const gfx::clear::PipelineConfig clear = gfx::clear::pipeline_config(gfx::get_sample_count(), true, true, true);
  gfx::push_draw_command(gfx::clear::DrawData{gfx::pipeline_ref(clear), {}, {0, 0, 0, 1}, 0, false, {}});
}

// A size x size quad at (x0, y0) with texture coordinates 0..1 across it, at GX depth `depth`.
inline void DrawTexturedQuad(float x0, float y0, float size, float depth = 0.5f) {
  GXBegin(gx::GX_QUADS, 0, 4);
  const float corners[4][4] = {{0, 0, 0, 0}, {size, 0, 1, 0}, {size, size, 1, 1}, {0, size, 0, 1}};
  for (const auto& c : corners) {
    GXPosition3f32(x0 + c[0], y0 + c[1], -depth);
    GXTexCoord2f32(c[2], c[3]);
  }
  GXEnd();
}
}  // namespace tessera::testing
