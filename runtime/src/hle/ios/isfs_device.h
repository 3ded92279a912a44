// "/dev/fs" (descriptor 1): the ISFS library's scalar commands and READDIR over the host NAND tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IosDevice;

inline constexpr int32_t kIosExists = -105;
inline constexpr uint32_t kIsfsReadDirCommand = 4;

int32_t HandleIsfsIoctl(uint32_t command, uint32_t in, uint32_t inLength, uint32_t out, uint32_t outLength);
int32_t HandleIsfsReadDir(uint32_t numIn, uint32_t numOut, uint32_t vectors);
const IosDevice& IsfsDevice();
// The names READDIR lists for a host folder: 1 to 12 bytes, sorted by byte value.
std::vector<std::string> IsfsDirectoryNames(const std::string& hostFolderUtf8);
