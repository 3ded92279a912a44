// Guest-memory helpers of the IOS devices.
#include "hle/ios/ios_guest_io.h"

#include <cstring>

#include "memory/guest_buffer.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

// Moves texts, vector tables and output bytes between guest memory and the host, checking that a
// range is mapped before touching it; ReadIosVector alone leaves that check to its caller.
// ReadIosVectorTable relies on IosVectorTableMapped and then DecodeIoVectorTable, and
// WriteGuestWord on WriteGuestBytes. Failure shows as false, an empty optional or a shortened
// text.
std::string ReadGuestCString(uint32_t address, uint64_t maxLength) {
  std::string text;
  if (address == 0) return text;
  for (uint64_t i = 0; i < maxLength; ++i) {
    // Added in 64 bits, so a text starting at 0xFFFFFFFF ends after one byte instead of wrapping
    // to address 0.
    const uint64_t at = uint64_t{address} + i;
    if (at > 0xFFFFFFFFull || !Memory::Contains(static_cast<uint32_t>(at), 1)) break;
    const char c = static_cast<char>(*Memory::GetPointer(static_cast<uint32_t>(at)));
    if (c == '\0') break;
    text.push_back(c);
  }
  return text;
}

RuntimeHle::IoVector ReadIosVector(uint32_t table, uint32_t index) {
  const uint32_t entry = table + RuntimeHle::kIoVectorBytes * index;
  return {Memory::Read32(entry), Memory::Read32(entry + 4)};
}

bool IosVectorTableMapped(uint32_t table, uint32_t numIn, uint32_t numOut) {
  if (!RuntimeHle::IoVectorCountFits(numIn, numOut)) return false;
  const uint64_t bytes = (uint64_t{numIn} + numOut) * RuntimeHle::kIoVectorBytes;
  // A table without entries is never read, so any non-zero address will do.
  return table != 0 && (bytes == 0 || Memory::CheckedGuestRange(table, bytes) != nullptr);
}

std::optional<std::vector<RuntimeHle::IoVector>> ReadIosVectorTable(uint32_t table, uint32_t numIn, uint32_t numOut) {
  if (!IosVectorTableMapped(table, numIn, numOut)) return std::nullopt;
  const uint64_t bytes = (uint64_t{numIn} + numOut) * RuntimeHle::kIoVectorBytes;
  // With no entries the decoder gets an empty span and returns an empty vector, which callers can
  // tell from the nullopt of a failure.
  const uint8_t* host = bytes == 0 ? nullptr : Memory::GetPointer(table, bytes);
  return RuntimeHle::DecodeIoVectorTable({host, bytes}, numIn, numOut);
}

bool WriteGuestBytes(uint32_t address, uint32_t capacity, const uint8_t* source, uint64_t count) {
  if (address == 0 || capacity < count) return false;
  // Succeeds before the range check, so a zero-byte write may name an unmapped address.
  if (count == 0) return true;
  uint8_t* host = Memory::CheckedGuestRange(address, count);
  if (host == nullptr) return false;
  std::memcpy(host, source, count);
  return true;
}

bool WriteGuestWord(uint32_t address, uint32_t capacity, uint32_t value) {
  // High byte first: 0x01020304 is stored as 01 02 03 04 on any host.
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return WriteGuestBytes(address, capacity, bytes, sizeof(bytes));
}

bool OutputFits(const RuntimeHle::IoVector& vector, uint32_t byteCount) {
  return vector.length >= byteCount && Memory::CheckedGuestRange(vector.address, byteCount) != nullptr;
}

bool InputReadable(const RuntimeHle::IoVector& input) {
  return input.length == 0 || (input.address != 0 && Memory::Contains(input.address, input.length));
}
