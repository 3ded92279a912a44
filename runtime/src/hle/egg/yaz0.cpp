// Yaz0 decoding of in-memory streams.
#include "hle/egg/yaz0.h"

namespace Yaz0 {
namespace {
// Decodes a Yaz0 stream held in memory by giving Decode a source and an output built on spans. A
// read past the end of the stream throws, and DecodeBuffer turns that into a status.
struct StreamEnded {};

struct SpanSource {
  std::span<const uint8_t> bytes;
  uint8_t Byte(uint64_t offset) const {
    if (offset >= bytes.size()) throw StreamEnded{};
    return bytes[offset];
  }
};

struct SpanOutput {
  std::span<uint8_t> bytes;
  void Write(uint32_t offset, uint8_t value) { bytes[offset] = value; }
  uint8_t Read(uint32_t offset) const { return bytes[offset]; }
};
}  // namespace

Result DecodeBuffer(std::span<const uint8_t> stream, std::span<uint8_t> output) {
  SpanSource source{stream};
  SpanOutput out{output};
  try {
    if (stream.size() < 8) return {Status::SourceEnded, 0};
    const uint32_t size = uint32_t{stream[4]} << 24 | uint32_t{stream[5]} << 16 | uint32_t{stream[6]} << 8 | stream[7];
    // The size comes big-endian from bytes 4 to 7. Zero and values from 0x80000000 up are left to
    // Decode.
    if (size != 0 && size < 0x80000000u && size > output.size()) return {Status::OutputTooSmall, size};
    return Decode(source, out);
  } catch (const StreamEnded&) {
    return {Status::SourceEnded, 0};
  }
}
}  // namespace Yaz0
