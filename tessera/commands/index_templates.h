// The 16-bit index lists GX primitives are drawn with: triangle lists over their vertices, or one quad per
// instance for lines and points.
#pragma once

#include <cstdint>
#include <vector>

namespace tessera::gx::fifo {
struct IndexTemplate {
  bool valid = false;
  uint32_t primitive = 0;
  uint16_t count = 0;
  uint32_t indexCount = 0;
  std::vector<uint16_t> indices;
};

// True for the seven primitive codes an index list exists for (0x88 is not one).
bool primitive_supported(uint32_t primitive);
// Replaces `indices` with the list of `count` vertices and returns its length; fatal for another primitive.
uint32_t prepare_idx_template(std::vector<uint16_t>& indices, uint32_t primitive, uint16_t count);
// The list from a 256-entry cache (lists of more than 4096 vertices share one entry of their own), rebuilt when the
// entry holds another primitive or count: valid until the next call. Game thread only.
const IndexTemplate& cached_index_template(uint32_t primitive, uint16_t count);
}  // namespace tessera::gx::fifo
