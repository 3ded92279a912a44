// Raw draws: the draw header and the vertex block appended to the FIFO and decoded like any other draw.
#include "tessera/gx/gx_raw_draw.h"

#include <optional>

#include "tessera/core/capped_warning.h"
#include "tessera/fifo/command_stream.h"
#include "tessera/fifo/fifo.h"
#include "tessera/gx/gx_shadow.h"

namespace tessera::gx::fifo {
namespace {
// Checks a ready-made vertex block against the current vertex layout, then queues it behind a draw
// header. Pending state is flushed first, so the draw is decoded with the latest settings.
constexpr Module Log{"tessera::gx"};
WarningCap g_sizeMismatch{"raw draw vertex-size mismatch"};

// The low three bits carry the vertex format and are masked off before comparing.
uint32_t minimum_vertices(uint8_t primitive) {
  switch (primitive & 0xF8) {
    case GX_POINTS:
      return 1;
    case GX_LINES:
    case GX_LINESTRIP:
      return 2;
    default:
      return 3;
  }
}
}  // namespace

bool submit_raw_draw(uint8_t primitive, GXVtxFmt fmt, const uint8_t* vertices, uint16_t count, uint32_t length) {
  if (vertices == nullptr || count == 0 || length == 0 || fmt >= 8) return false;
  __GXFlushDirtyIfSet();
  VertexLayoutWords words{__gx->vcdLo, __gx->vcdHi, {}, {}, {}};
  for (uint32_t f = 0; f < 8; ++f) {
    words.formatA[f] = __gx->vatA[f];
    words.formatB[f] = __gx->vatB[f];
    words.formatC[f] = __gx->vatC[f];
  }
  const std::optional<uint32_t> stride = vertex_size(words, static_cast<uint8_t>(fmt));
  // 64-bit arithmetic keeps a large product from wrapping round to a matching length.
  const uint64_t expected = uint64_t{stride.value_or(0)} * count;
  if (!stride || *stride == 0 || expected != length) {
    warn_capped(Log, g_sizeMismatch,
                "raw draw vertex-size mismatch prim={} fmt={} count={} cached_stride={} expected={} supplied={}",
                uint32_t{primitive}, fmt, uint32_t{count}, stride.value_or(0), expected, length);
    return false;
  }
  // Tested after the size check, so a short draw with the wrong length still returns false.
  if (count < minimum_vertices(primitive)) return true;
  put_u8(static_cast<uint8_t>((primitive & 0xF8) | fmt));
  put_u16(count);
  put_bytes(vertices, length);
  // While a display list is being recorded, the bytes stay there undrained.
  if (!in_display_list()) drain();
  return true;
}
}  // namespace tessera::gx::fifo
