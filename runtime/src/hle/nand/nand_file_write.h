// Writes through an open NAND descriptor. A failed write is reported once with the file and the OS reason and
// stays on the handle, so its commit can refuse a file that was not written whole.
#pragma once

#include <cstdint>
#include <filesystem>

struct FileHandle;

// Writes the bytes at the stream's position and flushes them; the result is the count that reached the file
// (fewer than byteCount after a host error). Guest thread only.
uint32_t WriteNandFile(const char* tag, FileHandle& handle, const uint8_t* bytes, uint32_t byteCount);
// The line "FAILED to write '<path>': <OS reason>" under tag.
void ReportNandWriteFailure(const char* tag, const std::filesystem::path& path, int error);
