// Online play through the launcher bridge, as start-up and the virtual Wii Remote use it. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hle/netplay/motion_records.h"

namespace Quenbrisk::Netplay::Live {
// Prints the simulation identity line, then, when TORVIK_NETPLAY_BRIDGE_PORT is set, connects and shakes hands
// with the launcher. Throws standard exceptions on any failure.
void InitializeFromEnvironment();
bool Active();
// The local Wii Remote channel; 0 when online play is off.
uint8_t LocalChannel();
// One input step: see BridgeClient::Exchange. Throws std::logic_error when online play is off.
AgreedInputs Exchange(const MotionBatch& batch, const std::array<uint8_t, 2>& motionPlusModes,
                      uint64_t previousSolverHash);
// See BridgeClient::ShareMotionPlusReport. Throws std::logic_error when online play is off.
std::vector<uint8_t> ShareMotionPlusReport(const std::vector<uint8_t>& report);
}  // namespace Quenbrisk::Netplay::Live
