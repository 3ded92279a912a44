// The Yaz0 ("SZS") decoder: a 16-byte header with the decoded size at +4, then groups of eight flag bits, each
// a literal byte (1) or a back-reference (0) of 3..273 bytes up to 4096 bytes back.
#pragma once

#include <cstdint>
#include <span>

namespace Yaz0 {
enum class Status { Ok, BackReferenceBeforeOutput, OutputOverran, SourceEnded, OutputTooSmall };

struct Result {
  Status status;
  uint32_t size;  // the header's decoded size
};

inline constexpr uint32_t kHeaderBytes = 16;

// Decodes through a source and an output: source.Byte(offset) for stream bytes from the header on, and
// out.Write(offset, byte) / out.Read(offset) for the decoded bytes. A size of 0 or at least 0x80000000 decodes
// nothing. The source may throw to end the decode.
template <typename Source, typename Output>
Result Decode(Source& source, Output& out) {
  const uint32_t size = uint32_t{source.Byte(4)} << 24 | uint32_t{source.Byte(5)} << 16 |
                        uint32_t{source.Byte(6)} << 8 | source.Byte(7);
  if (size == 0 || size >= 0x80000000u) return {Status::Ok, size};
  uint64_t in = kHeaderBytes;
  uint32_t o = 0;
  uint8_t group = 0;
  int bitsLeft = 0;
  while (o < size) {
    if (bitsLeft == 0) {
      group = source.Byte(in++);
      bitsLeft = 8;
    }
    const bool literal = (group & 0x80) != 0;
    group = static_cast<uint8_t>(group << 1);
    --bitsLeft;
    if (literal) {
      out.Write(o++, source.Byte(in++));
      continue;
    }
    const uint8_t b0 = source.Byte(in++);
    const uint8_t b1 = source.Byte(in++);
    const uint32_t distance = ((uint32_t{b0} & 0x0F) << 8 | b1) + 1;
    const uint32_t length = (b0 >> 4) == 0 ? uint32_t{source.Byte(in++)} + 18 : (b0 >> 4) + 2u;
    if (distance > o) return {Status::BackReferenceBeforeOutput, size};
    for (uint32_t k = 0; k < length; ++k) {
      if (o >= size) return {Status::OutputOverran, size};
      out.Write(o, out.Read(o - distance));
      ++o;
    }
  }
  return {Status::Ok, size};
}

// The decode of an in-memory stream into a buffer; a stream that ends early is SourceEnded, a decoded size
// beyond the buffer OutputTooSmall.
Result DecodeBuffer(std::span<const uint8_t> stream, std::span<uint8_t> output);
}  // namespace Yaz0

// The guest's EGG::Decomp::decodeSZS: decodes the stream at source into destination and answers the size.
// A malformed stream is fatal ("corrupt compressed file").
uint32_t EGG_Decomp_decodeSZS_80218c2c(uint32_t source, uint32_t destination);
