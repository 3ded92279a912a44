// The frame steps that fill the current remote's sample ring: keyboard and mouse, or a DualSense. Main thread
// only.
#pragma once

#include <cstdint>

#include "hle/wpad/host_input.h"
#include "hle/wpad/remote_state.h"

namespace TorvikWiimote {
// The pointer's reach: 20 degrees to the right screen edge, 15 to the bottom.
inline constexpr double kTan20 = 0.36397023426620234;
inline constexpr double kTan15 = 0.2679491924311227;

// Returns the number of samples made (at most `limit`); hands over to StepController for a DualSense.
uint32_t StepLive(uint32_t limit);
uint32_t StepController(const HostInput& input);

// The pointed screen position of an orientation; invalid when the remote points away from the screen.
void AimPointer(const Mat3& orientation, Sample& sample);
// Runs the game's KPAD MotionPlus reset for the channel on a scratch context.
void ResetGameMotionPlus(uint32_t channel);
// The hand-off every new sample goes through before it is stored.
void FinishSample(Sample& sample);
}  // namespace TorvikWiimote
