// Rectangle clamping, the blit decision, snapshot areas, clear folding and the copy uniform block.
#include "tessera/frame/resolve_geometry.h"

#include <algorithm>
#include <cmath>

namespace tessera::gfx {
namespace {
// Works out the geometry of copying an area out of a render target: which pixels are read, whether
// a plain copy is enough, how the clears that go with it are carried out, and what the copy shader
// receives. The functions keep no state and depend on their arguments alone. Integer spans are
// computed in 64 bits, so guest rectangles near the int32 limits do not overflow. Differences up
// to the tolerance below count as equal.
constexpr float kTolerance = 0.01f;

// Start inside [0, size - 1], length at least 1 and not past the end.
void ClampSpan(int64_t start, int64_t end, int64_t size, int32_t& outStart, int32_t& outLength) {
  // In a size of 100, the span -5 to 20 becomes start 0, length 20, and 120 to 150 becomes start
  // 99, length 1. The size must be at least 1 for the start to be a valid index.
  const int64_t clampedStart = start < 0 ? 0 : std::min(start, size - 1);
  const int64_t clampedEnd = end > clampedStart ? std::min(end, size) : clampedStart + 1;
  outStart = static_cast<int32_t>(clampedStart);
  outLength = static_cast<int32_t>(clampedEnd - clampedStart);
}

void ClampFloatSpan(float start, float length, float size, float& outStart, float& outLength) {
  // The end is taken from the unclamped start, so start -10 with length 50 keeps only the 40 that
  // lie inside.
  outStart = std::clamp(start, 0.0f, size);
  const float end = std::max(std::min(start + length, size), outStart);
  outLength = std::max(end - outStart, 1.0f);
}

bool Differs(float a, float b) { return std::fabs(a - b) > kTolerance; }
}  // namespace

ClipRect clamp_resolve_rect(const ClipRect& rect, int32_t width, int32_t height) {
  ClipRect clamped{};
  ClampSpan(rect.x, int64_t{rect.x} + rect.width, width, clamped.x, clamped.width);
  ClampSpan(rect.y, int64_t{rect.y} + rect.height, height, clamped.y, clamped.height);
  return clamped;
}

Vec4 clamp_resolve_source(const Vec4& source, float width, float height) {
  Vec4 clamped{};
  ClampFloatSpan(source.x, source.z, width, clamped.x, clamped.z);
  ClampFloatSpan(source.y, source.w, height, clamped.y, clamped.w);
  return clamped;
}

bool resolve_needs_blit(bool hasTarget, const Vec4& source, const ClipRect& rect, bool opaqueAlpha, bool filtered,
                        bool mipmap, uint32_t targetWidth, uint32_t targetHeight) {
  // A plain copy can neither scale nor alter pixels, so it needs a source on the integer rectangle
  // and a target of the same size. A 640 x 480 source into a 320 x 240 target needs the blit.
  return !hasTarget || Differs(source.x, static_cast<float>(rect.x)) || Differs(source.y, static_cast<float>(rect.y)) ||
         Differs(source.z, static_cast<float>(rect.width)) || Differs(source.w, static_cast<float>(rect.height)) ||
         opaqueAlpha || filtered || mipmap || Differs(static_cast<float>(targetWidth), source.z) ||
         Differs(static_cast<float>(targetHeight), source.w);
}

SnapshotArea resolve_snapshot_area(const Vec4& source, bool wholeTarget, bool linear, bool filtered, int32_t width,
                                   int32_t height) {
  if (wholeTarget) return {0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  const int64_t px = linear ? 1 : 0;
  // The vertical filter reads neighbouring rows only, while linear sampling needs a margin on both
  // axes.
  const int64_t py = linear || filtered ? 1 : 0;
  const auto span = [](float origin, float extent, int64_t margin, int64_t size, int32_t& outStart,
                       uint32_t& outLength) {
    // Rounds outward so partly covered pixels are included. Linear with origin 10.5 and extent 20
    // starts at 10 - 1 = 9, ends at 31 + 1 = 32 and is 23 long.
    const auto first = static_cast<int64_t>(std::floor(origin));
    const int64_t start = first < margin ? 0 : std::min(first - margin, size - 1);
    const int64_t end = static_cast<int64_t>(std::ceil(origin + extent)) + margin;
    outStart = static_cast<int32_t>(start);
    outLength = static_cast<uint32_t>((end > start ? std::min(end, size) : start + 1) - start);
  };
  SnapshotArea area{};
  span(source.x, source.z, px, width, area.x, area.width);
  span(source.y, source.w, py, height, area.y, area.height);
  return area;
}

ResolveClears fold_resolve_clears(const ClipRect& rect, int32_t width, int32_t height, bool clearColor,
                                  bool clearAlpha, bool clearDepth) {
  const bool fullCover = rect.x <= 0 && rect.y <= 0 && int64_t{rect.x} + rect.width >= width &&
                         int64_t{rect.y} + rect.height >= height;
  ResolveClears clears{};
  // A load clear writes all channels of the whole attachment, so it can stand in only when color
  // and alpha are both cleared over the full target.
  clears.colorOnLoad = clearColor && clearAlpha && fullCover;
  clears.depthOnLoad = clearDepth && fullCover;
  // Whatever was asked for but not folded into a load needs a draw. Color without alpha plus depth
  // at full cover gives a depth load clear and a clear draw.
  clears.clearDraw = (clearColor || clearAlpha) != clears.colorOnLoad || clearDepth != clears.depthOnLoad;
  clears.fullCover = fullCover;
  return clears;
}

std::array<float, 12> copy_uniform_block(const CopyUniformInput& input, float width, float height) {
  const Vec4& s = input.source;
  // The last two values are the centers of the first and last rows that may be sampled. At height
  // 480, a source from row 100 with clampTop starts at 100.5 / 480, otherwise at 0.5 / 480.
  return {s.x / width,
          s.y / height,
          s.z / width,
          s.w / height,
          static_cast<float>(input.vfilter[0]),
          static_cast<float>(input.vfilter[1]),
          static_cast<float>(input.vfilter[2]),
          input.filtered ? 1.0f : 0.0f,
          input.opaqueAlpha ? 1.0f : 0.0f,
          std::max(1.0f, input.scale),
          (input.clampTop ? s.y + 0.5f : 0.5f) / height,
          ((input.clampBottom ? s.y + s.w : height) - 0.5f) / height};
}
}  // namespace tessera::gfx
