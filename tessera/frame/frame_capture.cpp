// BMP encoding of a read-back frame.
#include "tessera/frame/frame_capture.h"

#include <cstring>
#include <utility>

namespace tessera {
namespace {
// Builds a BMP file in memory. Two helpers append little-endian integers and advance the caller's
// pointer; the encoder lays down a 54-byte header with them, then the pixel rows, last one first.
void Put16(uint8_t*& out, uint16_t value) {
  *out++ = static_cast<uint8_t>(value);
  *out++ = static_cast<uint8_t>(value >> 8);
}
void Put32(uint8_t*& out, uint32_t value) {
  Put16(out, static_cast<uint16_t>(value));
  Put16(out, static_cast<uint16_t>(value >> 16));
}
constexpr uint32_t kPixelsPerMetre = 2835;
}  // namespace

std::vector<uint8_t> encode_bmp(const uint8_t* rows, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                                bool bgra) {
  const uint32_t rowBytes = width * 4;
  const uint32_t imageBytes = rowBytes * height;
  // A row of 4-byte pixels already ends on the 4-byte boundary BMP asks for, so the size has no
  // padding term.
  std::vector<uint8_t> file(kBmpHeaderBytes + imageBytes);
  uint8_t* out = file.data();
  *out++ = 'B';
  *out++ = 'M';
  Put32(out, kBmpHeaderBytes + imageBytes);
  Put32(out, 0);
  Put32(out, kBmpHeaderBytes);
  Put32(out, 40);
  Put32(out, width);
  Put32(out, height);
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);
  Put32(out, imageBytes);
  Put32(out, kPixelsPerMetre);
  Put32(out, kPixelsPerMetre);
  Put32(out, 0);
  Put32(out, 0);
  // The test runs before the decrement, so the unsigned counter stops after row 0 and a height of
  // 0 copies nothing.
  for (uint32_t y = height; y-- > 0;) {
    const uint8_t* row = rows + static_cast<size_t>(y) * bytesPerRow;
    std::memcpy(out, row, rowBytes);
    // The swap works on the copy in the file; the caller's rows stay unchanged.
    if (!bgra) {
      for (uint32_t x = 0; x < width; ++x) std::swap(out[x * 4], out[x * 4 + 2]);
    }
    out += rowBytes;
  }
  return file;
}
}  // namespace tessera
