// Copies the synthetic FST image into its guest reservation and points low memory at it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr uint32_t kFstAddressWord = 0x80000038;
inline constexpr uint32_t kFstLengthWord = 0x8000003C;

// The "does not fit" text when the block is absent, too small or unmapped; otherwise stores the image, the two
// low-memory words and logs the publication.
std::optional<std::string> PublishFstImage(const std::vector<uint8_t>& image, size_t entryCount, uint32_t base,
                                           uint32_t capacity);
// Writes the image to the file QZR_DUMP_FST names, when set and writable.
void DumpPublishedFst(const std::vector<uint8_t>& image);
