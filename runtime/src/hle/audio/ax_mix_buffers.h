// The twenty mix buffers of one AX frame, in buffer-set order: main and aux buses at 32 kHz, then the Wii
// Remote buffers at 6 kHz.
#pragma once

#include <array>
#include <cstdint>

namespace AxDspHle {
inline constexpr uint32_t kMixSamples = 96;
inline constexpr uint32_t kRemoteSamples = 18;
inline constexpr uint32_t kBusBufferCount = 12;
inline constexpr uint32_t kMixBufferCount = 20;

struct AXMixBuffers {
  // mainLeft, mainRight, mainSurround, auxALeft, auxARight, auxASurround, auxBLeft ... auxCSurround.
  std::array<std::array<int32_t, kMixSamples>, kBusBufferCount> bus;
  // remote0, remoteAux0, remote1, remoteAux1 ... remoteAux3.
  std::array<std::array<int32_t, kRemoteSamples>, kMixBufferCount - kBusBufferCount> remote;

  std::array<int32_t*, kMixBufferCount> Pointers() {
    std::array<int32_t*, kMixBufferCount> pointers{};
    for (uint32_t b = 0; b < kBusBufferCount; ++b) pointers[b] = bus[b].data();
    for (uint32_t r = 0; r < remote.size(); ++r) pointers[kBusBufferCount + r] = remote[r].data();
    return pointers;
  }
};

// Buffer-set numbers.
enum MixBuffer : uint32_t {
  kMainLeft = 0,
  kMainRight,
  kMainSurround,
  kAuxALeft,
  kAuxARight,
  kAuxASurround,
  kAuxBLeft,
  kAuxBRight,
  kAuxBSurround,
  kAuxCLeft,
  kAuxCRight,
  kAuxCSurround,
};
}  // namespace AxDspHle
