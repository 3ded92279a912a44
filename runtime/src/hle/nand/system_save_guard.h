// The guard on reads of the system save "qzsav.dat": a blank save reads as missing, and a blank save whose
// write shadow holds data is never read, so a later write cannot bury the only good copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace RuntimeNandSave {
enum class FileState : int32_t { Missing = 0, Blank = 1, HasData = 2, Uninspectable = 3 };
enum class ReadVerdict : int32_t { Proceed = 0, TreatAsMissing = 1, Uninspectable = 2, ShadowHoldsData = 3 };

FileState InspectFile(const std::filesystem::path& path);
ReadVerdict CheckRead(const std::filesystem::path& path, int32_t mode);
}  // namespace RuntimeNandSave

// Empty when the open may go on; else the code to return: NAND -12/-64, IOS -106/-114.
std::optional<int32_t> NandCheckSystemSaveRead(const char* tag, const std::filesystem::path& path, int32_t mode,
                                               bool iosCodes);
