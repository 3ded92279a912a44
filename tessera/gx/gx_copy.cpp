// The copy setters: decoded-state fields written directly, BP loads as the console sends them.
#include "tessera/gx/gx_copy.h"

#include <algorithm>
#include <cstring>

#include "tessera/frame/render_target_size.h"
#include "tessera/gx/gx_commands.h"
#include "tessera/gx/gx_state.h"

using namespace tessera::gx;

namespace {
// The 9-bit vertical scale register value; 0 for scales it cannot hold (and for non-positive or NaN scales).
uint32_t scale_register(float yScale) {
  // The negated comparison catches NaN as well as zero and negative scales.
  if (!(yScale > 0)) return 0;
  // The register is the source step per output line in 1/256 units: scale 1 gives 256 and scale 2
  // gives 128.
  const float quotient = 256.0f / yScale;
  // Converting a float of 2^32 or more to uint32_t is undefined, so tiny scales leave before the
  // cast.
  if (!(quotient < 4294967296.0f)) return 0;
  return static_cast<uint32_t>(quotient) & 0x1FF;
}

uint32_t xfb_lines(uint32_t efbHeight, uint32_t scale) {
  if (efbHeight == 0) return 0;
  // A scale register of 0 would divide by zero: count one XFB line per EFB line instead.
  if (scale == 0) return std::min<uint32_t>(efbHeight, 1024);
  // Counts the steps that fit between the first and last source line, plus the first line. For 480
  // lines, scale 256 gives 480 and scale 128 gives 959.
  uint32_t lines = (efbHeight - 1) * 256 / scale + 1;
  // Adds a line when the height divides evenly by the scale's odd part. For 480 lines at scale 192
  // the formula gives 639, the odd part is 3, and the result becomes 640.
  if (scale > 128 && scale < 256) {
    uint32_t odd = scale;
    while (odd % 2 == 0) odd /= 2;
    if (efbHeight % odd == 0) ++lines;
  }
  return std::min<uint32_t>(lines, 1024);
}

constexpr uint8_t kDefaultFilter[7] = {0, 0, 21, 22, 21, 0, 0};
}  // namespace

void GXSetDispCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
  g_gxState.dispCopySrc[0] = left;
  g_gxState.dispCopySrc[1] = top;
  g_gxState.dispCopySrc[2] = width;
  g_gxState.dispCopySrc[3] = height;
  write_bp(0x49, (uint32_t{top} << 10 | left) & 0xFFFFF);
  // Sizes are sent minus one, so 640x480 goes out as 639 and 479.
  write_bp(0x4A, ((height - 1u) << 10 | (width - 1u)) & 0xFFFFF);
}

void GXSetTexCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
  g_gxState.texCopySrc = {left, top, width, height};
  g_gxState.texCopySrcRenderPixels = false;
}

void GXSetDispCopyDst(uint16_t width, uint16_t height) {
  g_gxState.dispCopyDstWidth = width;
  g_gxState.dispCopyDstHeight = height;
  // The width is sent in units of 16, so 640 becomes 40. The height stays in the state only.
  write_bp(0x4D, (width >> 4) & 0x3FF);
}

void GXSetTexCopyDst(uint16_t width, uint16_t height, GXTexFmt format, bool mipmap) {
  g_gxState.texCopyFormat = format;
  g_gxState.texCopyDstWidth = width;
  g_gxState.texCopyDstHeight = height;
  g_gxState.texCopyMipmap = mipmap;
}

void GXSetDispCopyFrame2Field(uint32_t mode) { g_gxState.copyFrame2Field = mode & 3; }
void GXSetCopyClamp(uint32_t clamp) { g_gxState.copyClamp = clamp & 3; }

// The returned line count uses the height from the last GXSetDispCopySrc, so the source must be
// set first.
uint32_t GXSetDispCopyYScale(float scale) {
  g_gxState.copyYScale = scale;
  const uint32_t reg = scale_register(scale);
  write_bp(0x4E, reg);
  return xfb_lines(g_gxState.dispCopySrc[3], reg);
}

void GXSetCopyClear(GXColor color, uint32_t z) {
  // The clear colour spans two words: alpha and red here, green and blue in the next.
  write_bp(0x4F, uint32_t{color.a} << 8 | color.r);
  write_bp(0x50, uint32_t{color.g} << 8 | color.b);
  write_bp(0x51, z & 0xFFFFFF);
}

void GXSetCopyFilter(bool antiAlias, const uint8_t samplePattern[12][2], bool verticalFilter,
                     const uint8_t filterWeights[7]) {
  GXState& g = g_gxState;
  g.copyAntiAlias = antiAlias;
  g.copyVerticalFilterEnabled = verticalFilter;
  // A null pointer keeps the stored pattern, unless the defaults below replace it.
  if (samplePattern != nullptr) std::memcpy(g.copySamplePattern.data(), samplePattern, 24);
  if (filterWeights != nullptr) std::memcpy(g.copyVerticalFilter.data(), filterWeights, 7);
  // Runs after the copies, so a disabled feature overrides whatever the caller passed.
  if (!antiAlias) g.copySamplePattern.fill(6);
  if (!verticalFilter) std::memcpy(g.copyVerticalFilter.data(), kDefaultFilter, 7);
  const uint8_t* p = g.copySamplePattern.data();
  for (uint32_t k = 0; k < 4; ++k) {
    uint32_t word = 0;
    // Packs six 4-bit values per word, lowest first, so the 24 values fill four registers. Values
    // above 15 would spill into their neighbours.
    for (uint32_t i = 0; i < 6; ++i) word |= uint32_t{p[6 * k + i]} << (4 * i);
    write_bp(static_cast<uint8_t>(0x01 + k), word);
  }
  const uint8_t* c = g.copyVerticalFilter.data();
  write_bp(0x53, c[0] | c[1] << 6 | c[2] << 12 | c[3] << 18);
  write_bp(0x54, c[4] | c[5] << 6 | c[6] << 12);
}

void GXSetDispCopyGamma(uint32_t gamma) {
  g_gxState.dispCopyGamma = gamma & 3;
  uint32_t& copyControl = g_gxState.bpRegisters[0x52];
  // Replaces only bits 7 and 8 of the shadow; gamma 1 sets 0x80. No BP word is written.
  copyControl = (copyControl & ~(3u << 7)) | (gamma & 3) << 7;
}

void GXClearBoundingBox() {
  // Starts with the minimum at 1023 and the maximum at 0, an inverted and therefore empty box.
  g_gxState.boundingBox[0] = 1023;
  g_gxState.boundingBox[1] = 0;
  g_gxState.boundingBox[2] = 1023;
  g_gxState.boundingBox[3] = 0;
  write_bp(0x55, 0x0003FF);
  write_bp(0x56, 0x0003FF);
}

void GXReadBoundingBox(uint16_t* left, uint16_t* right, uint16_t* top, uint16_t* bottom) {
  uint16_t* out[4] = {left, right, top, bottom};
  for (int i = 0; i < 4; ++i) {
    if (out[i] != nullptr) *out[i] = g_gxState.boundingBox[i];
  }
}

uint32_t GXGetNumXfbLines(uint16_t efbHeight, float yScale) { return xfb_lines(efbHeight, scale_register(yScale)); }

// Searches for a scale n / efbHeight by counting the lines each candidate really yields. Equal
// heights of 480 give 480 lines at once and return 1.
float GXGetYScaleFactor(uint16_t efbHeight, uint16_t xfbHeight) {
  if (efbHeight == 0) return 1.0f;
  const float step = 1.0f / efbHeight;
  const auto lines = [&](uint32_t n) { return xfb_lines(efbHeight, scale_register(static_cast<float>(n) * step)); };
  uint32_t n = xfbHeight;
  float scale = static_cast<float>(xfbHeight) / static_cast<float>(efbHeight);
  uint32_t count = xfb_lines(efbHeight, scale_register(scale));
  // Steps down while the candidate yields too many lines.
  while (n >= 2 && count > xfbHeight) {
    --n;
    scale = static_cast<float>(n) * step;
    count = lines(n);
  }
  while (n <= 1022 && count < xfbHeight) {
    const uint32_t next = lines(n + 1);
    // Stops before the step that would reach or pass the wanted height, keeping the last scale
    // below it.
    if (next >= xfbHeight) break;
    ++n;
    scale = static_cast<float>(n) * step;
    count = next;
  }
  return scale;
}

void GXAdjustForOverscan(const GXRenderModeObj* source, GXRenderModeObj* destination, uint16_t, uint16_t) {
  *destination = *source;
  const tessera::gfx::TargetSize target = tessera::gfx::get_render_target_size();
  // Capped because the field has 16 bits and a larger value would wrap.
  destination->fbWidth = static_cast<uint16_t>(std::min<uint32_t>(target.width, 0xFFFF));
  destination->efbHeight = static_cast<uint16_t>(std::min<uint32_t>(target.height, 0xFFFF));
  // Equal heights mean no vertical scaling between the two buffers.
  destination->xfbHeight = destination->efbHeight;
}
