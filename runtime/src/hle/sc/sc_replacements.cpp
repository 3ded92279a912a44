// SC replacements over the guest's own SC tables and the console identity.
#include "hle/sc/sc_replacements.h"

#include <cstring>
#include <string>

#include "config/runtime_config_file.h"
#include "hle/nand/console_identity.h"
#include "hle/vi/aspect_policy.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
// Answers configuration queries from constants, the host configuration and the current console
// identity. Area and region texts are turned into codes by scanning tables in guest memory, so
// those answers depend on what the guest holds there at the time of the call. Product code and
// serial go the other way, written into guest memory once the target range is known to be mapped.
constexpr uint32_t kAreaTable = 0x8069E1C8;
// Exclusive end: 0x41 = 65 bytes, room for 13 entries of 5.
constexpr uint32_t kAreaTableEnd = 0x8069E209;
constexpr uint32_t kAreaEntryBytes = 5;
constexpr uint32_t kRegionTable = 0x8069E210;
constexpr uint32_t kRegionEntries = 4;
constexpr uint32_t kRegionEntryBytes = 4;
constexpr uint8_t kTableEnd = 255;
constexpr uint32_t kProductCodeBuffer = 0x806F4818;
constexpr size_t kMaxSerialDigits = 9;

// Whether the entry's name bytes are the text and its NUL.
bool EntryNames(uint32_t entry, std::string_view text) {
  // Runs one step past the text to compare the NUL too, so "US" does not match an entry named
  // "USA".
  for (size_t i = 0; i <= text.size(); ++i) {
    const uint8_t want = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
    if (Memory::Read8(entry + 1 + static_cast<uint32_t>(i)) != want) return false;
  }
  return true;
}
}  // namespace

int32_t SCCheckStatus_HLE() { return 0; }

int32_t SCGetAspectRatio_HLE() {
  if (RuntimeConfigFile::Get().widescreen.value_or(true)) return 1;
  return QzrForceAspect169Requested() ? 1 : 0;
}

int32_t SCGetEuRgb60Mode_HLE() { return 1; }
int32_t SCGetMplsMovieWatched_HLE() { return 1; }

int32_t ScAreaCode(std::string_view area) {
  // An entry is a code byte, up to three characters and a NUL; a longer text would make EntryNames
  // read into the next entry.
  if (area.size() > 3) return -1;
  for (uint32_t entry = kAreaTable; entry + kAreaEntryBytes <= kAreaTableEnd; entry += kAreaEntryBytes) {
    if (!Memory::Contains(entry, kAreaEntryBytes)) break;
    const uint8_t code = Memory::Read8(entry);
    if (code == kTableEnd) break;
    if (EntryNames(entry, area)) return code;
  }
  return -1;
}

int32_t ScGameRegionCode(std::string_view region) {
  // Same limit for 4-byte entries: code, two characters, NUL.
  if (region.size() > 2) return -1;
  for (uint32_t i = 0; i < kRegionEntries; ++i) {
    const uint32_t entry = kRegionTable + i * kRegionEntryBytes;
    if (!Memory::Contains(entry, kRegionEntryBytes)) break;
    const uint8_t code = Memory::Read8(entry);
    if (code == kTableEnd) break;
    if (EntryNames(entry, region)) return code;
  }
  return -1;
}

int32_t SCGetProductArea_HLE() { return ScAreaCode(RuntimeConsoleIdentity::Current().area); }
int32_t SCGetProductGameRegion_HLE() { return ScGameRegionCode(RuntimeConsoleIdentity::Current().gameRegion); }

uint32_t SCGetProductCode_HLE() {
  const std::string& code = RuntimeConsoleIdentity::Current().productCode;
  if (!Memory::Contains(kProductCodeBuffer, code.size() + 1)) return 0;
  std::memcpy(Memory::GetPointer(kProductCodeBuffer, code.size() + 1), code.c_str(), code.size() + 1);
  return kProductCodeBuffer;
}

int32_t SCGetProductSN_HLE(uint32_t serialOut) {
  const std::string& serial = RuntimeConsoleIdentity::Current().serialNumber;
  // Nine digits reach at most 999,999,999, so the sum below cannot overflow 32 bits.
  if (serial.empty() || serial.size() > kMaxSerialDigits) return 0;
  uint32_t number = 0;
  for (const char c : serial) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  // Checked after parsing, so a malformed serial or a bad address leaves guest memory untouched.
  if (serialOut == 0 || !Memory::Contains(serialOut, 4)) return 0;
  Memory::Write32(serialOut, number);
  return 1;
}
