// The player-port preferences and "controller_ports.dat" ("CPRT", version 2), which keeps them across runs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessera::input {
// Which physical controller a port belongs to: SDL's GUID text and the normalised serial.
struct ControllerIdentity {
  std::string guid;
  std::string serial;
};

enum PortPreferenceState : uint8_t {
  kPortFree = 0,      // free for automatic assignment
  kPortEmptied = 1,   // emptied on request: nothing is put there automatically
  kPortAssigned = 2,  // belongs to the controller of the identity
};

struct PortPreference {
  uint8_t state = kPortFree;
  ControllerIdentity identity;
};

using PortPreferences = std::array<PortPreference, 4>;

inline constexpr char kPortPreferencesFile[] = "controller_ports.dat";
inline constexpr uint32_t kPortPreferencesVersion = 2;
inline constexpr size_t kMaxIdentityStringBytes = 256;
// Magic, version and four records with both strings at their longest; bytes beyond are never read.
inline constexpr size_t kMaxPortPreferencesFileBytes = 8 + 4 * (1 + 2 * (4 + kMaxIdentityStringBytes));

// Lower-cased A to Z, '-' and ':' removed.
std::string normalize_serial(std::string_view serial);
// Both non-empty and equal after normalisation.
bool serial_matches(std::string_view a, std::string_view b);

// Strings longer than 256 bytes are stored as their first 256.
std::vector<uint8_t> encode_port_preferences(const PortPreferences& preferences);
// Empty for a wrong magic or version, a state above 2, a string length above 256 or a short file;
// bytes after the fourth record are ignored.
std::optional<PortPreferences> decode_port_preferences(std::span<const uint8_t> file);
}  // namespace tessera::input
