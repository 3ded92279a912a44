// The console identity taken from setting.txt.
#include "hle/nand/console_identity.h"

#include "hle/nand/nand_root.h"
#include "hle/nand/nand_settings.h"

namespace RuntimeConsoleIdentity {
// Derives one console identity from the key/value settings on the NAND and keeps it for the life
// of the process. Control runs from Current to LoadFromNand, which finds the root and reads the
// settings, and then to FromSettings, which accepts or refuses them as a whole. The MAC address is
// not read but computed from the serial, so the same serial gives the same address in every run.
std::array<uint8_t, 6> MacAddressForSerial(std::string_view serial) {
  uint32_t hash = 0x811C9DC5u;
  for (char c : serial) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x01000193u;
  }
  uint32_t value = hash & 0xFFFFFFu;
  // The XOR moves both excluded values off their ends: 0 becomes 0x5A17C3 and 0xFFFFFF becomes
  // 0xA5E83C.
  if (value == 0 || value == 0xFFFFFFu) value ^= 0x5A17C3u;
  return {0x00, 0x09, 0xBF, static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value)};
}

std::optional<Identity> FromSettings(const RuntimeNandSettings::SettingsMap& settings) {
  // This test must stay first: the find results below are dereferenced without a check against
  // end().
  if (!RuntimeNandSettings::HasIdentity(settings)) return std::nullopt;
  const std::string& serial = settings.find("SERNO")->second;
  return Identity{serial, settings.find("CODE")->second, settings.find("AREA")->second,
                  settings.find("GAME")->second, MacAddressForSerial(serial)};
}

Identity LoadFromNand() {
  const std::filesystem::path& root = RuntimeNandPath::DiscoverNandRootPath();
  const std::optional<RuntimeNandSettings::SettingsMap> settings = RuntimeNandSettings::Read(root);
  std::optional<Identity> identity = settings ? FromSettings(*settings) : std::nullopt;
  if (!identity) {
    // The dereference below relies on this call not returning.
    RuntimeNandPath::FailNandRoot(
        "NAND setting.txt is missing or has invalid console identity fields (SERNO, CODE, AREA, GAME)",
        RuntimeNandSettings::FilePath(root));
  }
  return *identity;
}

const Identity& Current() {
  // The static is initialised once, even with several threads calling, so later changes to
  // setting.txt are not seen until a restart.
  static const Identity identity = LoadFromNand();
  return identity;
}
}  // namespace RuntimeConsoleIdentity
