// The launcher bridge's settings, read once from the environment at start-up.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace Quenbrisk::Netplay {
inline constexpr size_t kBridgeSecretBytes = 64;

struct BridgeSettings {
  uint16_t port = 0;
  uint8_t channel = 0;      // 0 host player, 1 guest player
  uint32_t inputDelay = 2;  // steps, 2 to 30
  std::string secret;       // sent once as the first frame; never logged
  std::chrono::milliseconds ioTimeout{20'000};  // every send and receive of the bridge
};

// Empty when TORVIK_NETPLAY_BRIDGE_PORT is absent (online play off). The secret variable is removed from the
// environment on every call, whether or not it is used. Throws std::invalid_argument on a bad or missing setting.
std::optional<BridgeSettings> ReadBridgeSettings();
}  // namespace Quenbrisk::Netplay
