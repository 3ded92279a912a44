// EFB copy overrides: the texture-copy parameters remembered, the copy modes mirrored into the guest GX data
// block, and the texture-copy destinations kept in address order for invalidation and landing.
#include "hle/gx/gx_efb_copy_overrides.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_data_block.h"
#include "hle/gx/gx_frame_boundary.h"
#include "hle/gx/gx_guest_pointer.h"
#include "memory/guest_ram_writes.h"
#include "memory/memory.h"
#include "tessera/textures/GXTexture.h"

namespace {
struct TexCopyState {
  uint16_t left = 0, top = 0, width = 0, height = 0;
  uint16_t dstWidth = 0, dstHeight = 0;
  uint32_t format = 0;
  uint32_t mipmap = 0;
};
TexCopyState g_texCopyState;

// The byte sizes of a destination's copies: its latest one's, and the longest since it was recorded (a shorter
// copy leaves the longer one's tail to land).
struct CopyExtent {
  uint32_t latest = 0;
  uint32_t longest = 0;
};

// Canonical destination address to its copies' sizes.
struct CopyDestinations {
  std::mutex mutex;
  std::map<uint32_t, CopyExtent> extents;
  uint32_t largest = 0;
};
CopyDestinations& Destinations() {
  static CopyDestinations destinations;
  return destinations;
}

constexpr uint32_t kDispCopyControl = 0x23C;
constexpr uint32_t kTexCopyControl = 0x24C;

void ReplaceBits(uint32_t guestAddr, uint32_t mask, uint32_t bits) {
  Memory::Write32(guestAddr, (Memory::Read32(guestAddr) & ~mask) | (bits & mask));
}

void ReapplyTexCopySource() {
  GxBridge::Gx().setTexCopySrc(g_texCopyState.left, g_texCopyState.top, g_texCopyState.width,
                               g_texCopyState.height);
}

// A guest table copied byte for byte; zeros for address 0 or an unreadable one (logged).
void ReadTable(uint32_t guestAddr, uint8_t* out, uint32_t byteCount) {
  std::memset(out, 0, byteCount);
  if (const uint8_t* host = GxBridge::GuestPointer(guestAddr, byteCount); host != nullptr) {
    std::memcpy(out, host, byteCount);
  }
}
}  // namespace

extern "C" void GX__SetDispCopySrc_80035b80(uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  GxBridge::Gx().setDispCopySrc(static_cast<uint16_t>(left), static_cast<uint16_t>(top),
                                static_cast<uint16_t>(width), static_cast<uint16_t>(height));
}

extern "C" void GX__SetTexCopySrc_80035bc0(uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  GxBridge::Gx().setTexCopySrc(static_cast<uint16_t>(left), static_cast<uint16_t>(top),
                               static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  g_texCopyState.left = static_cast<uint16_t>(left);
  g_texCopyState.top = static_cast<uint16_t>(top);
  g_texCopyState.width = static_cast<uint16_t>(width);
  g_texCopyState.height = static_cast<uint16_t>(height);
}

extern "C" void GX__SetDispCopyDst_80035c00(uint32_t width, uint32_t height) {
  GxBridge::Gx().setDispCopyDst(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
}

extern "C" void GX__SetTexCopyDst_80035c30(uint32_t width, uint32_t height, uint32_t format, uint32_t mipmap) {
  GxBridge::Gx().setTexCopyDst(static_cast<uint16_t>(width), static_cast<uint16_t>(height), format, mipmap != 0);
  g_texCopyState.dstWidth = static_cast<uint16_t>(width);
  g_texCopyState.dstHeight = static_cast<uint16_t>(height);
  g_texCopyState.format = format;
  g_texCopyState.mipmap = mipmap;
}

extern "C" void GX__SetDispCopyFrame2Field_80035d40(uint32_t mode) {
  GxBridge::Gx().setDispCopyFrame2Field(mode);
  GxData::UpdateBlock([=](uint32_t block) {
    ReplaceBits(block + kDispCopyControl, 0x3000, (mode & 3) << 12);
    ReplaceBits(block + kTexCopyControl, 0x3000, 0);
  });
}

extern "C" void GX__SetCopyClamp_80035d60(uint32_t clamp) {
  GxBridge::Gx().setCopyClamp(clamp);
  GxData::UpdateBlock([=](uint32_t block) {
    ReplaceBits(block + kDispCopyControl, 0x3, clamp & 3);
    ReplaceBits(block + kTexCopyControl, 0x3, clamp & 3);
  });
}

extern "C" void GX__SetCopyFilter_800361a0(uint32_t antiAlias, uint32_t samplePattern, uint32_t verticalFilter,
                                           uint32_t filterWeights) {
  uint8_t pattern[12][2];
  uint8_t weights[7];
  ReadTable(samplePattern, &pattern[0][0], sizeof pattern);
  ReadTable(filterWeights, weights, sizeof weights);
  GxBridge::Gx().setCopyFilter(antiAlias != 0, pattern, verticalFilter != 0, weights);
}

extern "C" void GX__SetDispCopyGamma_80036390(uint32_t gamma) { GxBridge::Gx().setDispCopyGamma(gamma); }

extern "C" void GX__CopyTex_800364f0(uint32_t destination, uint32_t clear) {
  EnsureTesseraFrameActive();
  const GxBridge::GxApi& gx = GxBridge::Gx();
  gx.drawDone();
  ReapplyTexCopySource();
  const uint32_t size =
      GXGetTexBufferSize(g_texCopyState.dstWidth, g_texCopyState.dstHeight, g_texCopyState.format, false, 0);
  // The layer copies at least one texel and may write the copy back into guest RAM, so the whole of it must lie
  // there: a destination whose copy runs past the end of its memory is copied without one.
  const uint32_t written = GXGetTexBufferSize(std::max<uint16_t>(g_texCopyState.dstWidth, 1),
                                              std::max<uint16_t>(g_texCopyState.dstHeight, 1), g_texCopyState.format,
                                              false, 0);
  gx.copyTex(GxBridge::GuestPointer(destination, written), clear != 0);
  if (size != 0) {
    CopyDestinations& d = Destinations();
    std::lock_guard lock(d.mutex);
    CopyExtent& extent = d.extents[CanonicalizeGxMainRamAddress(destination)];
    extent.latest = size;
    extent.longest = std::max(extent.longest, size);
    d.largest = std::max(d.largest, size);
  }
  ReapplyTexCopySource();
}

namespace {
// The recorded destinations whose copies of `reach` overlap the range, in address order; `forget` also drops their
// records.
std::vector<uint32_t> DestinationsOverlapping(uint32_t guestAddr, uint32_t length, uint32_t CopyExtent::*reach,
                                              bool forget) {
  std::vector<uint32_t> found;
  if (length == 0) return found;
  const uint32_t start = CanonicalizeGxMainRamAddress(guestAddr);
  const uint64_t end = uint64_t{start} + length;
  CopyDestinations& d = Destinations();
  std::lock_guard lock(d.mutex);
  const uint32_t lowest = start < d.largest ? 0 : start - d.largest;
  for (auto it = d.extents.lower_bound(lowest); it != d.extents.end() && it->first < end;) {
    if (start >= uint64_t{it->first} + it->second.*reach) {
      ++it;
      continue;
    }
    found.push_back(it->first);
    it = forget ? d.extents.erase(it) : std::next(it);
  }
  return found;
}
}  // namespace

// A write over a destination's latest copy drops its copies and its copy texture; under one over only a longer,
// older copy's tail, that copy lands first.
void InvalidateEfbCopyDestinationsForRange(uint32_t guestAddr, uint32_t length) {
  for (const uint32_t key : DestinationsOverlapping(guestAddr, length, &CopyExtent::latest, true)) {
    GxBridge::Gx().destroyCopyTex(GxBridge::GuestPointer(key, 0));
  }
  LandEfbCopiesForRange(guestAddr, length);
}

void LandEfbCopiesForRange(uint32_t guestAddr, uint32_t length) {
  for (const uint32_t key : DestinationsOverlapping(guestAddr, length, &CopyExtent::longest, false)) {
    GxBridge::Gx().flushEfbCopyToRam(GxBridge::GuestPointer(key, 0));
  }
}
