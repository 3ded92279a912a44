// Finding one file in a U8 archive (the console's archive format). Every offset is checked in 64-bit
// arithmetic against the archive's size and every name is bounded by it, so a hostile archive cannot make
// the reader leave the buffer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The bytes of the first file node whose full path or own name is `wanted`; empty when there is none or the
// archive is malformed.
std::optional<std::span<const uint8_t>> FindU8File(std::span<const uint8_t> archive, std::string_view wanted);
// Reads the archive file and copies the entry out; false when nothing was found.
bool ExtractFromU8(const std::filesystem::path& archivePath, std::string_view wanted, std::vector<uint8_t>& out);
