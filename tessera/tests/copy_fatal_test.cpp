// The fatal paths of the copy services: formats and variants they have no road for.
#include <gtest/gtest.h>

#include <memory>

#include "log_capture.h"
#include "tessera/config.h"
#include "tessera/efb_ram_copy.h"
#include "tessera/gx_texture_format.h"
#include "tessera/tex_copy_conv.h"
#include "tessera/tex_palette_conv.h"

namespace tessera::gfx {
namespace {
// Checks that a copy service ends the process with its own log line when given a format or variant
// it cannot handle. EXPECT_DEATH runs each block in a child process, so the log sink set there
// does not carry over to other tests.
TEST(CopyFatalDeathTest, ACpuVisibleZ8CopyIsFatal) {
  alignas(64) static uint8_t ram[256];
  EXPECT_DEATH(
      {
        g_config.logSink = testing::StderrSink;
        efb_ram::schedule(ram, 8, 8, GX_TF_Z8, std::make_shared<TextureRef>());
      },
      "sink 4 tessera::gfx::efb_ram Unsupported CPU-visible EFB copy format 0x11");
}

TEST(CopyFatalDeathTest, AFormatWithoutAConversionPipelineIsFatal) {
  // The first argument is null, so the format has to be rejected before anything is encoded for
  // the expected message to appear.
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
