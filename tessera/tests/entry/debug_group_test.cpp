// The host's debug groups around GX draws: nested, balanced and unmatched, with no WebGPU error and the frame
// drawn as without them.
#include <gtest/gtest.h>

#include "gpu_readback.h"
#include "gx_draw_support.h"
#include "tessera/core/tessera.h"

namespace tessera {
namespace {
using testing::CellGrid;
using testing::GxDrawTest;
using testing::Rgb;

TEST_F(GxDrawTest, DebugGroupsAroundDrawsRaiseNoErrorAndLeaveTheFrame) {
  testing::ExpectNoValidationError([] {
    tessera_push_debug_group("outer");
    CellGrid::Draw(0, 250, 10, 10, 255);
    tessera_push_debug_group(nullptr);
    CellGrid::Draw(1, 10, 250, 10, 255);
    tessera_pop_debug_group();
    tessera_pop_debug_group();
    tessera_pop_debug_group();  // one more pop than pushes
    tessera_push_debug_group("left open at the frame's end");
    CellGrid::Draw(2, 10, 10, 250, 255);
  });
  const testing::CapturedImage image = testing::EndFrameCapturedImage();
  testing::ExpectNoValidationError([] { tessera_pop_debug_group(); });
  testing::ExpectCells(image, {Rgb{250, 10, 10}, Rgb{10, 250, 10}, Rgb{10, 10, 250}});
  for (const auto& line : testing::CapturedLines()) EXPECT_LT(line.level, LOG_ERROR) << line.message;
}
}  // namespace
}  // namespace tessera
