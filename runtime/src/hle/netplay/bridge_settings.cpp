// Strict parsing of the bridge's environment settings.
#include "hle/netplay/bridge_settings.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "platform/process_environment.h"

namespace Quenbrisk::Netplay {
namespace {
// A whole base-10 unsigned number (leading white space and a sign allowed) no greater than `maximum`.
uint64_t Number(const char* name, uint64_t maximum) {
  const char* text = std::getenv(name);
  if (text == nullptr || text[0] == '\0') throw std::invalid_argument("Missing online bridge setting");
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  // `end == text` means no digits were found, and a character left at `end` refuses text such as
  // "80x".
  if (end == text || *end != '\0' || errno == ERANGE || value > maximum) {
    throw std::invalid_argument("Invalid online bridge setting");
  }
  return value;
}

bool Present(const char* name) { return std::getenv(name) != nullptr; }
}  // namespace

std::optional<BridgeSettings> ReadBridgeSettings() {
  // Must stay ahead of the early return, or the secret would remain in the environment when online
  // play is off.
  const std::optional<std::string> secret = platform::TakeEnvironmentVariable("TORVIK_NETPLAY_BRIDGE_SECRET");
  // Presence alone switches online play on: a port variable that is set but empty gets past this
  // line and makes Number throw.
  if (!Present("TORVIK_NETPLAY_BRIDGE_PORT")) return std::nullopt;
  if (Present("TORVIK_INPUT_RECORD") || Present("TORVIK_INPUT_REPLAY")) {
    throw std::invalid_argument("Online play cannot run together with input tape mode");
  }
  BridgeSettings settings;
  // Each maximum given to Number fits the field's type, so these casts lose nothing. Number has no
  // lower bound, which is why zero and short delays are refused separately.
  settings.port = static_cast<uint16_t>(Number("TORVIK_NETPLAY_BRIDGE_PORT", 65535));
  if (settings.port == 0) throw std::invalid_argument("Invalid online bridge port");
  settings.channel = static_cast<uint8_t>(Number("TORVIK_NETPLAY_PLAYER", 1));
  settings.inputDelay = static_cast<uint32_t>(Number("TORVIK_NETPLAY_INPUT_DELAY", 30));
  if (settings.inputDelay < 2) throw std::invalid_argument("Invalid online input delay");
  if (!secret || secret->size() != kBridgeSecretBytes) throw std::invalid_argument("Invalid online bridge secret");
  settings.secret = *secret;
  return settings;
}
}  // namespace Quenbrisk::Netplay
