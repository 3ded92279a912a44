// Payloads of the launcher bridge: the input frame the client sends and the launcher's replies it reads.
// Pure functions; refusals throw std::runtime_error with the bridge's texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hle/netplay/motion_records.h"

namespace Quenbrisk::Netplay {
inline constexpr size_t kFrameHeaderBytes = 4;
inline constexpr size_t kMaxBridgePayloadBytes = 46'448;

// The payload length a frame header announces; 0 or more than kMaxBridgePayloadBytes is refused.
size_t CheckedPayloadLength(const uint8_t (&header)[kFrameHeaderBytes]);
// "Online session: " and the text after an "E", without control characters, so it cannot forge log lines.
std::string LauncherFailureMessage(const std::vector<uint8_t>& payload);
// "I", the two MotionPlus mode bytes, the previous solver hash, the encoded batch.
std::vector<uint8_t> EncodeInputFrame(const MotionBatch& batch, const std::array<uint8_t, 2>& motionPlusModes,
                                      uint64_t previousSolverHash);
// The two encoded batches of a "P" reply, in the order the launcher sent them; neither is decoded yet.
std::array<std::vector<uint8_t>, 2> SplitAgreedReply(const std::vector<uint8_t>& reply);
}  // namespace Quenbrisk::Netplay
