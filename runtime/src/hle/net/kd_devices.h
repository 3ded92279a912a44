// "/dev/net/kd/request", "/dev/net/kd/time" and "/dev/net/ncd/manage": fixed answers and a little state; nothing
// is stored or sent. Guest thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "hle/ios/io_vector.h"

namespace NetworkHle {
inline constexpr uint64_t kRuntimeUserId = 4721983650;

struct KdState {
  int64_t utcDifference = 0;
  int64_t rtc = 0;
  bool bootProbeSeen = false;
  int32_t trySuspendPhase = 0;  // 0, 1, 2; only moves forward
};
KdState& Kd();

// The answers go to the output buffer's result word; always 0.
int32_t HandleKdIoctl(KdState& state, uint32_t command, uint32_t out, uint32_t outLength);
// 0, or -9 for command 22.
int32_t HandleKdTimeIoctl(KdState& state, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                          uint32_t outLength, int64_t hostSeconds);
int32_t HandleNcdIoctlv(uint32_t command, std::span<const RuntimeHle::IoVector> out);
// Zero-fills the buffer and writes the network configuration record as far as it reaches.
void WriteNcdConfig(uint32_t address, uint32_t length);
// The console's MAC address.
std::array<uint8_t, 6> RuntimeMacAddress();
}  // namespace NetworkHle
