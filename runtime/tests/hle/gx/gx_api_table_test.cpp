// The renderer's GX table as the bridge calls it.
#include <gtest/gtest.h>

#include <vector>

#include "hle/gx/gx_api_table.h"
#include "tessera/fifo/fifo.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/gx_vertex_desc.h"

namespace {
namespace gx = tessera::gx;

class GxApiTableTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    gx::g_gxState = gx::GXState();
    gx::fifo::init();
  }
};

// A raw draw of primitive 0 whose count and vertex bytes read as commands: 0x0048 is a no-op and a vertex-cache
// invalidation, and the first vertices hold a BP load that turns blending on. The bridge's raw draw refuses the
// primitive, so none of those bytes reaches the command stream.
TEST_F(GxApiTableTest, RawDrawOfAnUnknownPrimitiveIsRefusedAndNoneOfItsBytesIsDecoded) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxAttrFmt(0, GX_VA_POS, GX_POS_XYZ, GX_U8, 0);
  constexpr uint16_t kCount = 0x48;
  std::vector<uint8_t> vertices(kCount * 3, 0);
  const uint8_t blendOn[] = {0x61, 0x41, 0x00, 0x00, 0x01};
  std::copy(std::begin(blendOn), std::end(blendOn), vertices.begin());
  EXPECT_FALSE(GxBridge::Gx().submitRawDraw(0x00, 0, vertices.data(), kCount, static_cast<uint32_t>(vertices.size())));
  gx::fifo::drain();
  EXPECT_EQ(gx::g_gxState.blendMode, 0u);
}
}  // namespace
