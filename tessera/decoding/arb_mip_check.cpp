// Compares each level with a 2 x 2 box-filtered chain built from the base level.
#include "tessera/decoding/arb_mip_check.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tessera/core/logging.h"
#include "tessera/decoding/gx_texture_layout.h"

namespace tessera::gfx {
namespace {
// Measures how far the stored levels of a mip chain lie from plain reductions of level 0 and
// compares the average with a threshold. arb_mip_check first cuts the byte view into levels and
// refuses a chain that does not fit, so box_filter and rms_difference can index without checks of
// their own. Each filtered level is the source of the next, so the references descend from level 0
// alone and a stored level never influences a later reference.
constexpr Module Log{"tessera::gfx"};
constexpr double kByteToPercent = 0.390625;  // 100 / 256
constexpr float kArbitraryThreshold = 15.0f;

struct MipLevel {
  const uint8_t* rgba;
  uint32_t width;
  uint32_t height;
};

// Coordinates are clamped to the last row and column, so a side of 1 is averaged with itself: from
// 4 x 1 to 2 x 1, y0 and y1 are both row 0. `out` must not be the buffer `source` points into, as
// it is resized and overwritten while the source is read.
void box_filter(const MipLevel& source, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
  out.resize(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t y0 = std::min(2 * y, source.height - 1);
    const uint32_t y1 = std::min(y0 + 1, source.height - 1);
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t x0 = std::min(2 * x, source.width - 1);
      const uint32_t x1 = std::min(x0 + 1, source.width - 1);
      const uint8_t* texels[4] = {source.rgba + (size_t{y0} * source.width + x0) * 4,
                                  source.rgba + (size_t{y0} * source.width + x1) * 4,
                                  source.rgba + (size_t{y1} * source.width + x0) * 4,
                                  source.rgba + (size_t{y1} * source.width + x1) * 4};
      uint8_t* destination = out.data() + (size_t{y} * width + x) * 4;
      for (uint32_t channel = 0; channel < 4; ++channel) {
        const uint32_t sum = texels[0][channel] + texels[1][channel] + texels[2][channel] + texels[3][channel];
        // Adding 2 rounds to nearest with halves going up: 1, 2, 2, 1 sum to 6, and 8 >> 2 gives
        // 2.
        destination[channel] = static_cast<uint8_t>((sum + 2) >> 2);
      }
    }
  }
}

double rms_difference(const MipLevel& level, const uint8_t* reference) {
  const size_t byteCount = size_t{level.width} * level.height * 4;
  double sum = 0;
  for (size_t i = 0; i < byteCount; ++i) {
    const int difference = int{level.rgba[i]} - int{reference[i]};
    sum += static_cast<double>(difference * difference);
  }
  return std::sqrt(sum / static_cast<double>(byteCount));
}
}  // namespace

bool arb_mip_check(uint32_t width, uint32_t height, uint32_t mipCount, ArrayRef<uint8_t> rgba) {
  if (mipCount < 2) return false;
  const uint32_t levelLimit = mip_level_limit(width, height);
  if (mipCount > levelLimit) {
    Log.warn("arb_mip_check: mip count {} exceeds the {} levels supported by {}x{}", mipCount, levelLimit, width,
             height);
    return false;
  }
  std::vector<MipLevel> levels;
  uint64_t offset = 0;
  for (uint32_t level = 0; level < mipCount; ++level) {
    const uint32_t w = mip_extent(width, level);
    const uint32_t h = mip_extent(height, level);
    // Running end of the level in bytes: an 8 x 8 chain of four levels ends at 256, 320, 336 and
    // 340.
    const uint64_t end = offset + uint64_t{w} * h * 4;
    if (rgba.data == nullptr || end > rgba.size) {
      Log.warn("arb_mip_check: expected at least {} bytes, got {}", end, rgba.size);
      return false;
    }
    levels.push_back({rgba.data + offset, w, h});
    offset = end;
  }
  std::vector<uint8_t> previous;
  std::vector<uint8_t> reference;
  MipLevel source = levels[0];
  float total = 0;
  for (uint32_t level = 1; level < mipCount; ++level) {
    box_filter(source, levels[level].width, levels[level].height, reference);
    total += static_cast<float>(rms_difference(levels[level], reference.data()) * kByteToPercent);
    // `source` must point at the level just filtered, so that level moves to `previous`, and the
    // next pass writes into the older buffer.
    previous.swap(reference);
    source = {previous.data(), levels[level].width, levels[level].height};
  }
  // The early return for fewer than two levels keeps the divisor at 1 or more. Differences of 10
  // and 24 percent average 17 and give true.
  return total / static_cast<float>(mipCount - 1) > kArbitraryThreshold;
}
}  // namespace tessera::gfx
