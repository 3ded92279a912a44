// Index lists of GX primitives and their cache.
#include "tessera/commands/index_templates.h"

#include <array>

#include "tessera/core/logging.h"
#include "tessera/fifo/command_stream.h"

namespace tessera::gx::fifo {
namespace {
// Turns a primitive and a vertex count into 16-bit indices. prepare_idx_template writes the list
// into a vector it is given, and cached_index_template keeps such lists in static slots,
// rebuilding one in place when its primitive or count differs.
constexpr Module Log{"tessera::gx::fifo"};
constexpr uint16_t kExpandedQuad[6] = {0, 1, 3, 3, 2, 0};
constexpr uint16_t kLongListVertices = 4096;
}  // namespace

bool primitive_supported(uint32_t primitive) {
  switch (primitive) {
    case GX_QUADS:
    case GX_TRIANGLES:
    case GX_TRIANGLESTRIP:
    case GX_TRIANGLEFAN:
    case GX_LINES:
    case GX_LINESTRIP:
    case GX_POINTS: return true;
    default: return false;
  }
}

uint32_t prepare_idx_template(std::vector<uint16_t>& indices, uint32_t primitive, uint16_t count) {
  indices.clear();
  const auto push = [&](uint32_t a, uint32_t b, uint32_t c) {
    indices.insert(indices.end(), {static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c)});
  };
  switch (primitive) {
    case GX_QUADS:
      for (uint32_t q = 0; q < count / 4u; ++q) {
        push(4 * q, 4 * q + 1, 4 * q + 2);
        // Closes the quad along its diagonal: vertices 0-3 give 0,1,2 and 2,3,0, both in the
        // quad's own winding.
        push(4 * q + 2, 4 * q + 3, 4 * q);
      }
      // Three vertices left over still make a triangle, one or two are dropped: count 7 gives one
      // quad and then 4,5,6.
      if (count % 4 == 3) push(count & ~3u, (count & ~3u) + 1, (count & ~3u) + 2);
      break;
    case GX_TRIANGLES:
      // Rounds down to whole triangles, so count 8 gives six indices.
      for (uint32_t v = 0; v < count / 3u * 3; ++v) indices.push_back(static_cast<uint16_t>(v));
      break;
    case GX_TRIANGLESTRIP:
      if (count < 3) break;
      push(0, 1, 2);
      for (uint32_t g = 3; g < count; ++g) {
        // Every second triangle of a strip swaps its first two vertices to keep one winding:
        // vertex 3 gives 2,1,3 and vertex 4 gives 2,3,4.
        if (g % 2 == 0) {
          push(g - 2, g - 1, g);
        } else {
          push(g - 1, g - 2, g);
        }
      }
      break;
    case GX_TRIANGLEFAN:
      if (count < 3) break;
      push(0, 1, 2);
      for (uint32_t g = 3; g < count; ++g) push(0, g - 1, g);
      break;
    case GX_LINES:
    case GX_LINESTRIP:
    // The count plays no part here: the six indices serve every instance.
    case GX_POINTS: indices.assign(std::begin(kExpandedQuad), std::end(kExpandedQuad)); break;
    default: Log.fatal("unsupported primitive type {}", primitive);
  }
  return static_cast<uint32_t>(indices.size());
}

const IndexTemplate& cached_index_template(uint32_t primitive, uint16_t count) {
  static std::array<IndexTemplate, 256> cache;
  // Long lists share one slot of their own, so that the cache's slots never hold more than a few MiB.
  static IndexTemplate longList;
  IndexTemplate& entry = count > kLongListVertices ? longList : cache[(count ^ (count >> 9) ^ (primitive << 7)) & 0xFF];
  // Different lists can land in the same slot, so primitive and count are both compared before it
  // is reused.
  if (!entry.valid || entry.primitive != primitive || entry.count != count) {
    entry.indexCount = prepare_idx_template(entry.indices, primitive, count);
    entry.primitive = primitive;
    entry.count = count;
    entry.valid = true;
  }
  return entry;
}
}  // namespace tessera::gx::fifo
