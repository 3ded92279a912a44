// The copy services' roads for formats and variants they cannot serve: a guest's copy format is refused with a
// warning; the renderer's own requests without a pipeline are fatal.
#include <gtest/gtest.h>

#include <memory>

#include "log_capture.h"
#include "tessera/copies/efb_ram_copy.h"
#include "tessera/copies/tex_copy_conv.h"
#include "tessera/copies/tex_palette_conv.h"
#include "tessera/core/config.h"
#include "tessera/decoding/gx_texture_format.h"

namespace tessera::gfx {
namespace {
// A guest copy in a format with no guest-RAM layout is refused with a warning, not a stop.
TEST(CopyRefusalTest, ACpuVisibleZ8CopyIsRefusedWithAWarning) {
  alignas(64) static uint8_t ram[256];
  testing::ScopedLogCapture capture;
  efb_ram::schedule(ram, 8, 8, GX_TF_Z8, std::make_shared<TextureRef>());
  EXPECT_FALSE(efb_ram::has_pending(ram));
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].level, LOG_WARNING);
  EXPECT_EQ(capture.lines()[0].message, "Unsupported CPU-visible EFB copy format 0x11: not written back");
}

TEST(CopyFatalDeathTest, AFormatWithoutAConversionPipelineIsFatal) {
  EXPECT_DEATH(
      {
        g_config.logSink = testing::StderrSink;
        tex_copy_conv::run(nullptr, {GX_TF_RGBA8, nullptr, {}, nullptr, false, false});
      },
      "sink 4 tessera::gfx::tex_copy_conv No copy conversion pipeline for format GX_TF_RGBA8");
}

TEST(CopyFatalDeathTest, APaletteVariantAbove2IsFatal) {
  EXPECT_DEATH(
      {
        g_config.logSink = testing::StderrSink;
        tex_palette_conv::run(nullptr, {3, nullptr, nullptr, nullptr});
      },
      "sink 4 tessera::gfx::tex_palette_conv invalid palette conv variant 3");
}
}  // namespace
}  // namespace tessera::gfx
