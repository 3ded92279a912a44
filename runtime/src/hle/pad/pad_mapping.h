// A controller's mapping records, their defaults by gamepad type, and the "CTRL" mapping file that stores them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessera/window/pad_mapping_records.h"

// What a controller's defaults depend on: its SDL name, SDL gamepad type and product id.
struct GamepadIdentity {
  std::string name;
  int32_t type;
  uint16_t vendorId;
  uint16_t productId;
  bool adapter;  // a GameCube adapter: one file record per port
};

const std::array<PADButtonMapping, kButtonMappingCount>& DefaultButtons(const GamepadIdentity& pad);
const std::array<PADAxisMapping, kAxisMappingCount>& DefaultAxes();
// Replaces the button table of one type (1 to 9, 11, 12; others change no table) and the axis table.
void SetDefaultTables(const std::array<PADButtonMapping, kButtonMappingCount>& buttons,
                      const std::array<PADAxisMapping, kAxisMappingCount>& axes, int32_t type);
PADDeadZones DefaultDeadZones(const GamepadIdentity& pad);
// Primary buttons of the type's table, secondary entries unbound for the same PAD buttons.
void SetDefaultButtons(const GamepadIdentity& pad, ControllerMapping& mapping);

// "{name}_{VID:04X}_{PID:04X}.controller", with path separators, ".." and control characters taken out of
// the name so that a device cannot name a file outside the configuration folder.
std::string MappingFileName(const GamepadIdentity& pad);

inline constexpr size_t kMappingRecordBytes = 266;
inline constexpr size_t kMappingFileHeaderBytes = 32;
inline constexpr size_t kSingleMappingFileBytes = kMappingFileHeaderBytes + kMappingRecordBytes + 4;
inline constexpr size_t kAdapterMappingFileBytes = kMappingFileHeaderBytes + 4 * kMappingRecordBytes;

// Writes the record into file, which grows as needed; an adapter writes its port's record only.
void StoreMapping(const ControllerMapping& mapping, bool adapter, uint32_t port, std::vector<uint8_t>& file);
// Reads port's record from the file bytes over mapping, resetting the parts that fail their checks to the
// defaults of pad; returns false when the file is refused as a whole. Warnings are appended to warnings.
// fileBytes is the whole file's size, of which file may hold only the start (one byte past the largest valid
// file is enough).
bool LoadMapping(std::span<const uint8_t> file, uint64_t fileBytes, const GamepadIdentity& pad, uint32_t port,
                 ControllerMapping& mapping, std::vector<std::string>& warnings);
