// Guest GX values that no draw, copy or target can be made from, sent through the bridge on a running renderer:
// each is refused with a warning (or clamped) and the frame goes on, where it once ended the process.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>

#include "hle/gx/gx_begin.h"
#include "hle/gx/gx_display_list_call.h"
#include "hle/gx/gx_efb_copy_overrides.h"
#include "hle/gx/gx_frame_boundary.h"
#include "hle/gx/gx_pixel_tev_overrides.h"
#include "hle/gx/gx_tex_load.h"
#include "hle/gx/gx_tex_obj_init.h"
#include "hle/gx/gx_transform_overrides.h"
#include "hle/gx/gx_vertex_desc_overrides.h"
#include "live_gx_bridge.h"
#include "memory/gather_pipe.h"
#include "memory/memory.h"
#include "support/death_test_style.h"
#include "tessera/gx/gx_extension.h"

namespace {
constexpr uint32_t kTexObj = 0x80500000;
constexpr uint32_t kTexels = 0x80510000;
constexpr uint32_t kCopyDestination = 0x80520000;
constexpr uint32_t kDisplayList = 0x80530000;
constexpr uint32_t kPositionAttr = 9;
constexpr uint32_t kDirect = 1;
constexpr uint32_t kTriangles = 0x90;
constexpr uint32_t kLines = 0xA8;
constexpr uint32_t kTexMapNull = 0xFF;
constexpr uint32_t kColor0A0 = 4;

// Positions only, three floats each, in vertex format 0.
void PositionOnlyFormat() {
  GX__ClearVtxDesc_800341f0();
  GX__SetVtxDesc_80033940(kPositionAttr, kDirect);
  GX__SetVtxAttrFmt_80034230(0, kPositionAttr, 1, 4, 0);  // xyz, f32
}

void Draw(uint32_t primitive, uint32_t count) {
  GX__Begin_800357d0(primitive, 0, count);
  for (uint32_t v = 0; v < count; ++v) {
    GX_HLE_FIFO_WriteFloat(static_cast<float>(v & 1) * 0.5f);
    GX_HLE_FIFO_WriteFloat(static_cast<float>(v >> 1) * 0.5f);
    GX_HLE_FIFO_WriteFloat(-1.0f);
  }
  GX__End_80133a30();
}

// One texture coordinate from the position, and an 8 x 8 I8 texture object.
void TexturedSetup(uint32_t format, uint32_t wrap, uint32_t map) {
  GX__SetNumTexGens_80034ba0(1);
  GX__SetTexCoordGen2_80034950(0, 1, 0, 60, 0, 125);  // 2x4 matrix of the position, identity
  GX__InitTexObj_80037030(kTexObj, kTexels, 8, 8, format, wrap, wrap, 0);
  GX__LoadTexObj_80037780(kTexObj, map);
}

void LineAfterTriangleWithTexOffset6() {
  PositionOnlyFormat();
  GX__SetLineWidth_80035a00(6, 6);
  Draw(kTriangles, 3);
  Draw(kLines, 2);
}

// Stage 0 samples no map of its own; its indirect stage reads map 1, whose wrap modes a display list's BP load of
// its mode register sets to 3 (the bridge's texture loads never send 3).
void IndirectMapWithWrap3() {
  PositionOnlyFormat();
  TexturedSetup(1, 0, 1);
  const uint8_t list[32] = {0x61, 0x81, 0x00, 0x00, 0x9F};  // map 1: wrap s and t 3, linear filters; then NOPs
  for (uint32_t i = 0; i < sizeof(list); ++i) Memory::Write8(kDisplayList + i, list[i]);
  GX__CallDisplayList_80039910(kDisplayList, sizeof(list));
  GX__SetNumIndStages_80038440(1);
  GX__SetIndTexOrder_80038370(0, 0, 1);
  GX__SetNumTevStages_80038c20(1);
  GX__SetTevOrder_80038ac0(0, 0, kTexMapNull, kColor0A0);
  GX__SetTevOp_80038580(0, 4);  // pass the colour
  GX__SetTevIndirect_800380c0(0, 0, 0, 0, 1, 0, 0, 0, 0, 0);
  Draw(kTriangles, 3);
}

// A texture copy of the EFB's top left 8 x 8 into a width x height texture.
void TexCopy(uint32_t width, uint32_t height, uint32_t format) {
  GX__SetTexCopySrc_80035bc0(0, 0, 8, 8);
  GX__SetTexCopyDst_80035c30(width, height, format, 0);
  GX__CopyTex_800364f0(kCopyDestination, 0);
}

void TexCopyWiderThanTheDevice() { TexCopy(65535, 8, 6); }  // RGBA8

void FrameBufferWiderThanTheDevice() {
  GXCreateFrameBuffer(65535, 16);
  PositionOnlyFormat();
  Draw(kTriangles, 3);
  GXRestoreFrameBuffer();
}

// A YUVA8 object that no copy stands for: sampled before any copy was made at its address.
void Yuva8WithoutACopy() {
  PositionOnlyFormat();
  TexturedSetup(0x26, 0, 0);
  GX__SetNumTevStages_80038c20(1);
  GX__SetTevOrder_80038ac0(0, 0, 0, kColor0A0);
  GX__SetTevOp_80038580(0, 3);  // replace with the texture
  Draw(kTriangles, 3);
}

// What the randomized driver found, each once a stop of the process.
void PixelFormatPastTheTable() {
  GX__SetPixelFmt_80039210(8, 0);
  PositionOnlyFormat();
  Draw(kTriangles, 3);
}

void ViewportWithANanDepth() {
  GX__SetViewport_80039db0(0, 0, 640, 480, 0, std::numeric_limits<float>::quiet_NaN());
  PositionOnlyFormat();
  Draw(kTriangles, 3);
}

void ViewportFarToNear() {
  GX__SetViewport_80039db0(0, 0, 640, 480, 1, 0);
  PositionOnlyFormat();
  Draw(kTriangles, 3);
}

void ViewportPastTheDevicesBounds() {
  GX__SetViewport_80039db0(0, 1e20f, 640, 480, 0, 1);
  PositionOnlyFormat();
  Draw(kTriangles, 3);
}

void FrameEndsInsideAFrameBuffer() {
  GXCreateFrameBuffer(64, 64);
  PositionOnlyFormat();
  Draw(kTriangles, 3);
}

void DepthCopyInAFormatWithoutAConversion() { TexCopy(8, 8, 0x30); }  // Z4

void DepthCopyFromAFrameBuffer() {
  GXCreateFrameBuffer(64, 64);
  TexCopy(8, 8, 0x16);  // Z24X8
  GXRestoreFrameBuffer();
}

// Map 0 mip-mapped with a minimum LOD of 10 and a maximum of 1, through a display list's mode register loads.
void SamplerLodRangeReversed() {
  PositionOnlyFormat();
  TexturedSetup(1, 0, 0);
  const uint8_t list[32] = {0x61, 0x80, 0x00, 0x00, 0xD0, 0x61, 0x84, 0x00, 0x10, 0xA0};
  for (uint32_t i = 0; i < sizeof(list); ++i) Memory::Write8(kDisplayList + i, list[i]);
  GX__CallDisplayList_80039910(kDisplayList, sizeof(list));
  GX__SetNumTevStages_80038c20(1);
  GX__SetTevOrder_80038ac0(0, 0, 0, kColor0A0);
  GX__SetTevOp_80038580(0, 3);  // replace with the texture
  Draw(kTriangles, 3);
}

struct RefusalCase {
  const char* name;
  void (*send)();
  const char* warning;  // a part of the refusal's warning; null where the value is only clamped or ordered
};

constexpr RefusalCase kCases[] = {
    {"LineAfterTriangleWithTexOffset6", &LineAfterTriangleWithTexOffset6, "texture offset is 6 or 7"},
    {"IndirectMapWithWrap3", &IndirectMapWithWrap3, "sampled texture map has wrap mode 3"},
    {"TexCopyWiderThanTheDevice", &TexCopyWiderThanTheDevice, "GXCopyTex: refusing a 65535x8 target"},
    {"FrameBufferWiderThanTheDevice", &FrameBufferWiderThanTheDevice, "GXCreateFrameBuffer: refusing a 65535x16"},
    {"Yuva8WithoutACopy", &Yuva8WithoutACopy, "with the placeholder texture"},
    {"PixelFormatPastTheTable", &PixelFormatPastTheTable, "GXSetPixelFmt: ignoring unknown pixel format 8"},
    {"ViewportWithANanDepth", &ViewportWithANanDepth, nullptr},
    {"ViewportFarToNear", &ViewportFarToNear, nullptr},
    {"ViewportPastTheDevicesBounds", &ViewportPastTheDevicesBounds, nullptr},
    {"FrameEndsInsideAFrameBuffer", &FrameEndsInsideAFrameBuffer, "the frame ended inside GXCreateFrameBuffer's"},
    {"DepthCopyInAFormatWithoutAConversion", &DepthCopyInAFormatWithoutAConversion,
     "refusing a depth copy in format 0x30"},
    {"DepthCopyFromAFrameBuffer", &DepthCopyFromAFrameBuffer, nullptr},
    {"SamplerLodRangeReversed", &SamplerLodRangeReversed, nullptr},
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

[[noreturn]] void SendAndFinish(const RefusalCase& c) {
  gx_live::Start();
  c.send();
  gx_live::Finish();
  if (c.warning != nullptr && !gx_live::Logged(c.warning)) {
    gx_live::PrintWarnings();
    gx_live::Exit(1, "the frame went on without the refusal's warning");
  }
  gx_live::Exit(0, "refused, and the frame went on");
}

class GxGuestValueRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(GxGuestValueRefusalTest, IsRefusedWithAWarningAndTheFrameGoesOn) {
  if (!tessera::testing::HasDisplay()) GTEST_SKIP() << "needs a display (scripts/test starts Xvfb)";
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  EXPECT_EXIT(SendAndFinish(GetParam()), testing::ExitedWithCode(0), "refused, and the frame went on");
}

INSTANTIATE_TEST_SUITE_P(Cases, GxGuestValueRefusalTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });
}  // namespace
