// The AI library's replacements and the audio time step that plays its DMA buffer at the pace of guest time.
#pragma once

#include <cstdint>

struct CpuContext;

namespace AiHle {
// Guest words of the AI library.
inline constexpr uint32_t kAiInitializedWord = 0x806F4930;
inline constexpr uint32_t kAiInCallbackWord = 0x806F4934;
inline constexpr uint32_t kAiCallbackStackWord = 0x806F4964;
inline constexpr uint32_t kAiCallbackWord = 0x806F4968;

// Each poll reports at most this much time.
inline constexpr uint32_t kMaxPollMicros = 100'000;
// Each tick turns at most this many due blocks into output and callbacks.
inline constexpr uint32_t kMaxBlocksPerTick = 4;

// What the AI state shows the guest, for tests and diagnostics.
struct AiSnapshot {
  uint32_t dmaStartRegister;
  uint32_t dmaLength;
  uint32_t bytesLeft;
  bool dmaEnabled;
  double accumulatedSeconds;
};
AiSnapshot Snapshot();
}  // namespace AiHle

extern "C" {
void AIClockInit_80045BD0(uint32_t ignored);
void OSInitAudioSystem_80045DF0();
void OSStopAudioSystem_80045FC0();
void AIInit_80061600(uint32_t callbackStack);
uint32_t AICheckInit_800615F0();
void AIInitDMA_80061510(uint32_t start, uint32_t length);
uint32_t AIRegisterDMACallback_800614c0(uint32_t callback);
void AIStartDMA_80061590();
uint32_t AIGetDMABytesLeft_800615b0();
uint32_t AIGetDMAStartAddr_800615c0();
uint32_t AIGetDMALength_800615E0();

// The time step: turns `elapsedMicros` of guest time into due DMA blocks on `ctx` (null: the persistent context).
void Audio_HLE_Tick(CpuContext* ctx, uint32_t elapsedMicros);
}
