// Draw admission stand-in: draws are decoded and checked against the state, not yet recorded.
#include "tessera/draw_command.h"
#include "tessera/draw_state_check.h"
#include "tessera/logging.h"

namespace tessera::gx::fifo {
namespace {
constexpr Module Log{"tessera::gx::fifo"};
}  // namespace

void handle_draw(const DrawCommand& draw) {
  if (!draw_state_admissible(g_gxState, draw.primitive, draw.format)) return;
  static bool noted = false;
  if (!noted) {
    noted = true;
    Log.info("GX draws are decoded but not recorded yet");
  }
}
}  // namespace tessera::gx::fifo
