// Reading and writing the motion tape format.
#include "hle/netplay/tape_format.h"

#include <cstring>
#include <stdexcept>

#include "hle/netplay/byte_order.h"
#include "hle/netplay/motion_codec.h"

namespace Quenbrisk::Netplay::TapeFormat {
namespace {
// Writes and reads a motion tape as a strict sequence over one stream. The header holds the magic,
// a version and the convention bytes; each record is a length, a checksum and a payload; eight
// zero bytes close the tape. The reader must call CheckHeader once and then ReadRecord until it
// returns nothing, since the stream position is the only state carried between calls.
constexpr char kTapeMagic[] = "QNBRINP1";
// Leaves out the terminating zero of the literal, which is not written to the tape.
constexpr size_t kMagicBytes = 8;
constexpr uint32_t kTapeVersion = 1;
constexpr char kIncomplete[] = "Incomplete motion recording: missing data or clean end marker";
constexpr char kWriteFailed[] = "Could not write motion input recording";

// 32-bit FNV-1a. The unsigned product wraps modulo 2^32, as the hash requires.
uint32_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint32_t hash = 0x811C9DC5u;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
  return hash;
}

uint32_t Read32(std::FILE* file) {
  uint8_t bytes[4];
  if (!ReadExact(file, bytes, sizeof bytes)) throw std::runtime_error(kIncomplete);
  return static_cast<uint32_t>(BigEndian::Load(bytes, 4));
}
}  // namespace

bool ReadExact(std::FILE* file, void* data, size_t byteCount) {
  return std::fread(data, 1, byteCount, file) == byteCount;
}

bool WriteExact(std::FILE* file, const void* data, size_t byteCount) {
  return std::fwrite(data, 1, byteCount, file) == byteCount;
}

bool WriteBigEndian(std::FILE* file, uint64_t value, size_t byteCount) {
  // Room for one 64-bit value, so `byteCount` must not exceed 8.
  uint8_t bytes[8];
  BigEndian::Store(bytes, value, byteCount);
  return WriteExact(file, bytes, byteCount);
}

// The test consumes a byte when there is one, so it fits only where nothing more will be read.
// `fgetc` also returns EOF on a read error, which `ferror` tells apart.
bool AtCleanEnd(std::FILE* file) { return std::fgetc(file) == EOF && !std::ferror(file); }

std::vector<uint8_t> ConventionBytes(const MotionPlusConventions& conventions) {
  std::vector<uint8_t> bytes;
  for (double sign : conventions.axisSigns) AppendDouble(bytes, sign);
  AppendDouble(bytes, conventions.directionSign);
  return bytes;
}

void WriteHeader(std::FILE* tape, const std::vector<uint8_t>& conventions) {
  if (!WriteExact(tape, kTapeMagic, kMagicBytes) || !WriteBigEndian(tape, kTapeVersion, 4) ||
      !WriteExact(tape, conventions.data(), conventions.size())) {
    throw std::runtime_error(kWriteFailed);
  }
}

void CheckHeader(std::FILE* tape, const std::vector<uint8_t>& conventions) {
  char magic[kMagicBytes];
  if (!ReadExact(tape, magic, sizeof magic)) throw std::runtime_error(kIncomplete);
  // The version is read only after the magic matches. A tape that ends inside the version field is
  // reported as incomplete, not as incompatible.
  if (std::memcmp(magic, kTapeMagic, kMagicBytes) != 0 || Read32(tape) != kTapeVersion) {
    throw std::runtime_error("Incompatible motion recording version");
  }
  std::vector<uint8_t> recorded(conventions.size());
  if (!ReadExact(tape, recorded.data(), recorded.size())) throw std::runtime_error(kIncomplete);
  if (recorded != conventions) throw std::runtime_error("MotionPlus conventions differ from the recording");
}

void WriteRecord(std::FILE* tape, const std::vector<uint8_t>& batchBytes) {
  // The payload must not be empty, because ReadRecord takes a zero length for the end marker.
  if (!WriteBigEndian(tape, batchBytes.size(), 4) || !WriteBigEndian(tape, Fnv1a(batchBytes), 4) ||
      !WriteExact(tape, batchBytes.data(), batchBytes.size())) {
    throw std::runtime_error(kWriteFailed);
  }
}

void WriteEndMarker(std::FILE* tape) {
  if (!WriteBigEndian(tape, 0, 4) || !WriteBigEndian(tape, 0, 4)) throw std::runtime_error(kWriteFailed);
}

std::optional<std::vector<uint8_t>> ReadRecord(std::FILE* tape) {
  const uint32_t length = Read32(tape);
  const uint32_t checksum = Read32(tape);
  if (length == 0) {
    // A zero length is an end only with a zero checksum and no byte after it, so data appended
    // behind the marker is refused.
    if (checksum != 0 || !AtCleanEnd(tape)) throw std::runtime_error("Invalid motion recording end marker");
    return std::nullopt;
  }
  // Checked before the allocation, so a damaged length can't request up to 4 GiB.
  if (length > kMaxBatchBytes) throw std::runtime_error("Motion recording packet exceeds size limit");
  std::vector<uint8_t> bytes(length);
  if (!ReadExact(tape, bytes.data(), bytes.size())) throw std::runtime_error(kIncomplete);
  if (Fnv1a(bytes) != checksum) throw std::runtime_error("Motion recording checksum mismatch");
  return bytes;
}
}  // namespace Quenbrisk::Netplay::TapeFormat
