// The game's end of the launcher bridge: handshake, one lockstep exchange per input step, the solver report.
// Main thread only; every failure throws and ends the session.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "hle/netplay/bridge_settings.h"
#include "hle/netplay/motion_records.h"
#include "platform/loopback_stream.h"

namespace Quenbrisk::Netplay {
class BridgeClient {
 public:
  // Connects to the launcher and sends the secret; the launcher must answer "R".
  static BridgeClient Connect(const BridgeSettings& settings);

  uint8_t Channel() const { return channel_; }
  // Sends the local batch and returns the agreed inputs of the step `inputDelay` earlier, re-stamped for this
  // step; neutral inputs for the first `inputDelay` steps. Guest time stands still while waiting, but for 2 ms.
  AgreedInputs Exchange(const MotionBatch& batch, const std::array<uint8_t, 2>& motionPlusModes,
                        uint64_t previousSolverHash);
  // Host: publishes its encoded report and returns a copy. Guest: passes nothing and gets the host's report.
  std::vector<uint8_t> ShareMotionPlusReport(const std::vector<uint8_t>& report);

 private:
  BridgeClient(platform::LoopbackStream stream, uint8_t channel, uint32_t inputDelay);
  void Send(const std::vector<uint8_t>& payload);
  std::vector<uint8_t> Receive();
  AgreedInputs CheckAgreed(const MotionBatch& batch, const std::vector<uint8_t>& reply);

  platform::LoopbackStream stream_;
  uint8_t channel_;
  uint32_t inputDelay_;
  std::deque<MotionBatch> captures_;  // sent and not yet agreed, oldest first
};
}  // namespace Quenbrisk::Netplay
