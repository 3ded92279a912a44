// The IPL ROM read the SDK uses for the system fonts: the two font images come from files beside the
// executable or in the user-data folder; the rest of the ROM reads as zeros.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

struct IplFontRecord {
  std::string fileName;
  uint32_t romBase;
  uint32_t romSize;
  std::vector<uint8_t> bytes;
  bool loadAttempted = false;
};

// The font table and where its files are looked for, in order.
class IplRom {
 public:
  explicit IplRom(std::vector<std::filesystem::path> searchFolders);
  // Copies [romOffset, romOffset + length) to the host buffer, zeros where no font lies. A font that is needed
  // and found nowhere ends the process with its message.
  void Read(uint8_t* destination, uint32_t length, uint32_t romOffset);

 private:
  void Load(IplFontRecord& font);

  std::mutex mutex_;
  std::vector<std::filesystem::path> searchFolders_;
  std::vector<IplFontRecord> fonts_;
};

// The executable's folder, its "fonts" folder (when the executable's folder is known) and the user-data folder.
std::vector<std::filesystem::path> IplFontSearchFolders();
IplRom& ProcessIplRom();

// 1 after the read; 0 when the destination is not guest memory; 1 at once for length 0.
int32_t OSReadROM_HLE(uint32_t destination, uint32_t length, uint32_t romOffset);
