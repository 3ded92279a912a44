// The process's one bridge session, set up at start-up and never torn down before process end.
#include "hle/netplay/live.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "hle/netplay/bridge_client.h"
#include "hle/netplay/bridge_settings.h"
#include "hle/os/guest_clock.h"

namespace Quenbrisk::Netplay::Live {
namespace {
// Holds the process's single bridge session and passes calls on to it. The session is empty until
// InitializeFromEnvironment has connected, and the other functions test it through Active. Without
// a session LocalChannel falls back to 0, while Exchange and ShareMotionPlusReport throw.
constexpr char kSimulationId[] = BRACKENHOLD_SIMULATION_ID;
// 64 digits and the terminating null make 65.
static_assert(sizeof kSimulationId == 65, "the simulation identity is 64 hexadecimal digits");

std::optional<BridgeClient>& Session() {
  static std::optional<BridgeClient> session;
  return session;
}
}  // namespace

void InitializeFromEnvironment() {
  // Printed before the settings are read, so the line also appears in offline runs and when a
  // setting is refused.
  std::fprintf(stderr, "QUENBRISK_SIMULATION_ID=%s\n", kSimulationId);
  const std::optional<BridgeSettings> settings = ReadBridgeSettings();
  if (!settings) return;
  {
    // The block limits the pause to the connection attempt, and the pause also ends if Connect
    // throws. The session is filled only after Connect returns, so a failed handshake leaves it
    // empty.
    const GuestClock::Pause pause(std::chrono::nanoseconds(0));
    Session().emplace(BridgeClient::Connect(*settings));
  }
  // Channels count from 0, so channel 1 is shown as Wii Remote 2.
  std::fprintf(stderr, "QUENBRISK_NETPLAY_V1: connected as Wii Remote %u; experimental replicated simulation\n",
               static_cast<unsigned>(settings->channel) + 1);
}

bool Active() { return Session().has_value(); }

uint8_t LocalChannel() { return Active() ? Session()->Channel() : 0; }

AgreedInputs Exchange(const MotionBatch& batch, const std::array<uint8_t, 2>& motionPlusModes,
                      uint64_t previousSolverHash) {
  if (!Active()) throw std::logic_error("Invalid local online input assignment");
  return Session()->Exchange(batch, motionPlusModes, previousSolverHash);
}

std::vector<uint8_t> ShareMotionPlusReport(const std::vector<uint8_t>& report) {
  if (!Active()) throw std::logic_error("MotionPlus report outside online play");
  return Session()->ShareMotionPlusReport(report);
}
}  // namespace Quenbrisk::Netplay::Live
