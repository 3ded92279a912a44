// The commands of an AX command list, each on the state of the list being run; `command` points at the
// command word, its arguments follow.
#pragma once

#include <cstdint>

#include "hle/audio/ax_state.h"

namespace AxDspHle::AxCommands {
void SetUpBuffers(AXWii& state, uint32_t table);
// Ids 1 to 3: add to left and right, subtract from both, add to left and subtract from right.
void MixMainBlocks(AXWii& state, uint32_t id, uint32_t guestAddr);
// Ids 5 to 7, bus 0 to 2 (A, B, C).
void MixAux(AXWii& state, uint32_t bus, const uint16_t* command);
// Ids 8 and 9, bus 0 or 1.
void MixAuxWithFourReturns(AXWii& state, uint32_t bus, const uint16_t* command);
void Compress(AXWii& state, const uint16_t* command);
void Output(AXWii& state, bool withAuxC, uint16_t volume, uint32_t surroundAddr, uint32_t stereoAddr);
void OutputToRemotes(AXWii& state, const uint16_t* command);
}  // namespace AxDspHle::AxCommands
