// The motion tape's byte format over a C stream: header, checksummed records, end marker. Every failure is an
// std::runtime_error with the tape's message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "hle/netplay/motion_conventions.h"

namespace Quenbrisk::Netplay::TapeFormat {
bool ReadExact(std::FILE* file, void* data, size_t byteCount);
bool WriteExact(std::FILE* file, const void* data, size_t byteCount);
bool WriteBigEndian(std::FILE* file, uint64_t value, size_t byteCount);
// True when the stream has no further byte and no read error.
bool AtCleanEnd(std::FILE* file);

// The 32 header bytes that pin the MotionPlus conventions a tape was recorded under.
std::vector<uint8_t> ConventionBytes(const MotionPlusConventions& conventions);
void WriteHeader(std::FILE* tape, const std::vector<uint8_t>& conventions);
// Refuses another magic or version, a short header, or other conventions.
void CheckHeader(std::FILE* tape, const std::vector<uint8_t>& conventions);

void WriteRecord(std::FILE* tape, const std::vector<uint8_t>& batchBytes);
void WriteEndMarker(std::FILE* tape);
// The next record's bytes (length and checksum checked, not decoded); empty at an end marker that ends the file.
std::optional<std::vector<uint8_t>> ReadRecord(std::FILE* tape);
}  // namespace Quenbrisk::Netplay::TapeFormat
