// The console settings file format: the byte scramble, KEY=VALUE parsing, the identity rule and new files.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace RuntimeNandSettings {
inline constexpr size_t kFileBytes = 256;
// The console's own initial key, so files from a real console's NAND backup read.
inline constexpr uint32_t kScrambleInitialKey = 0x73B5DBFA;

using SettingsMap = std::map<std::string, std::string, std::less<>>;
using FileBytes = std::array<uint8_t, kFileBytes>;

// The key byte that scrambles byte `index` of the file.
constexpr uint8_t ScrambleKeyByte(size_t index) {
  const unsigned shift = static_cast<unsigned>(index % 32);
  const uint32_t key = shift == 0 ? kScrambleInitialKey : (kScrambleInitialKey << shift) | (kScrambleInitialKey >> (32 - shift));
  return static_cast<uint8_t>(key);
}

// The plain text of a stored file: up to the first byte that decodes to zero, "\r" dropped.
std::string DecodeText(std::span<const uint8_t> stored);
// Entries of "KEY=VALUE" lines; lines without "=" or starting with it are skipped; the first of a key counts.
SettingsMap ParseEntries(std::string_view text);
// SERNO 1-9 digits not all zero, CODE 1-5, AREA 1-3 and GAME 1-2 characters.
bool HasIdentity(const SettingsMap& settings);
// Seconds modulo 10^9 as 9 digits; empty for a negative time.
std::string GenerateSerial(int64_t seconds);
// The scrambled new file for a serial (EUR console); empty when the identity is invalid or does not fit.
std::optional<FileBytes> EncodeNew(std::string_view serial);
}  // namespace RuntimeNandSettings
