// Guest-memory helpers of the IOS devices: bounded texts, vector tables and checked output buffers.
// None of them faults on an unmapped address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hle/ios/io_vector.h"
#include "hle/nand/nand_result_codes.h"  // kIosNotFound, kIosHostFailure: the NAND host layer answers them too

inline constexpr int32_t kIosInvalid = -101;

// Bytes up to a NUL, maxLength bytes or the first unmapped byte; empty for address 0 or maxLength 0.
std::string ReadGuestCString(uint32_t address, uint64_t maxLength);
// Entry index of the table; the 8 bytes must be mapped (callers check the whole table first).
RuntimeHle::IoVector ReadIosVector(uint32_t table, uint32_t index);
// Whether the (numIn + numOut) entries at table lie in guest memory; false for table 0 and for more than 32.
bool IosVectorTableMapped(uint32_t table, uint32_t numIn, uint32_t numOut);
// The whole table, decoded; empty for table 0, more than 32 vectors or an unmapped table.
std::optional<std::vector<RuntimeHle::IoVector>> ReadIosVectorTable(uint32_t table, uint32_t numIn, uint32_t numOut);
// Copies count bytes only when address is not 0, capacity >= count and the bytes lie in guest memory.
bool WriteGuestBytes(uint32_t address, uint32_t capacity, const uint8_t* source, uint64_t count);
// A big-endian word into an output of at least 4 mapped bytes.
bool WriteGuestWord(uint32_t address, uint32_t capacity, uint32_t value);
// Whether an output vector takes byteCount bytes: address not 0, length >= byteCount, bytes mapped.
bool OutputFits(const RuntimeHle::IoVector& vector, uint32_t byteCount);
// Whether an input can be read: empty, or a non-zero address with its whole length mapped.
bool InputReadable(const RuntimeHle::IoVector& input);
