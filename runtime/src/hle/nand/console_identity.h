// The console identity taken from setting.txt: serial, product code, area, game region and a MAC address.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hle/nand/setting_format.h"

namespace RuntimeConsoleIdentity {
struct Identity {
  std::string serialNumber;
  std::string productCode;
  std::string area;
  std::string gameRegion;
  std::array<uint8_t, 6> macAddress;
};

// 00:09:BF then the low 24 bits of the serial's FNV-1a hash, never all zero or all one bits.
std::array<uint8_t, 6> MacAddressForSerial(std::string_view serial);
// Empty when the settings hold no valid identity.
std::optional<Identity> FromSettings(const RuntimeNandSettings::SettingsMap& settings);
// Reads the identity from the NAND root; a missing or invalid one is the fatal NAND stop.
Identity LoadFromNand();
// The process-wide identity, loaded on first use.
const Identity& Current();
}  // namespace RuntimeConsoleIdentity
