// The geometry of an EFB copy: rectangles clamped to the target, the blit decision, snapshot area, clear folding
// and the copy's uniform block.
#pragma once

#include <array>
#include <cstdint>

#include "tessera/frame/render_pass.h"

namespace tessera::gfx {
// At least one pixel each way, inside a target of `width` x `height`.
ClipRect clamp_resolve_rect(const ClipRect& rect, int32_t width, int32_t height);
// {x, y, width, height} in target pixels: origin inside the target, extent at least 1.
Vec4 clamp_resolve_source(const Vec4& source, float width, float height);
// Anything but a 1:1 copy of the integer rectangle into a target of the same size needs the blit path.
bool resolve_needs_blit(bool hasTarget, const Vec4& source, const ClipRect& rect, bool opaqueAlpha, bool filtered,
                        bool mipmap, uint32_t targetWidth, uint32_t targetHeight);

struct SnapshotArea {
  int32_t x, y;
  uint32_t width, height;
  bool operator==(const SnapshotArea&) const = default;
};
// The part of the source a copy reads, with one texel of filter margin where it filters.
SnapshotArea resolve_snapshot_area(const Vec4& source, bool wholeTarget, bool linear, bool filtered, int32_t width,
                                   int32_t height);

struct ResolveClears {
  bool colorOnLoad;  // folded into the next pass's load operation
  bool depthOnLoad;
  bool clearDraw;  // what the load cannot do is drawn
  bool fullCover;  // the rectangle covers the whole target
  bool operator==(const ResolveClears&) const = default;
};
ResolveClears fold_resolve_clears(const ClipRect& rect, int32_t width, int32_t height, bool clearColor,
                                  bool clearAlpha, bool clearDepth);

// The copy's 48-byte uniform block for a source texture of `width` x `height`.
struct CopyUniformInput {
  Vec4 source;  // origin and extent, relative to the snapshot when one is read
  std::array<uint32_t, 3> vfilter;
  bool filtered;
  bool opaqueAlpha;
  float scale;
  bool clampTop;
  bool clampBottom;
};
std::array<float, 12> copy_uniform_block(const CopyUniformInput& input, float width, float height);
}  // namespace tessera::gfx
