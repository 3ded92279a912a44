// Where a frame's motion samples come from: live input (recorded to a tape or not), a replayed tape, or the
// batches agreed online. Main thread only; failures are exceptions for the top-level handler.
#pragma once

#include <cstdint>

#include "hle/netplay/motion_records.h"
#include "hle/wpad/remote_state.h"

namespace TorvikWiimote {
inline constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;

extern Quenbrisk::Netplay::MotionBatch g_capture;
extern uint64_t g_onlineSequence;
extern int32_t g_onlineFrame;
extern uint64_t g_previousOnlineSolverHash;

Quenbrisk::Netplay::MotionSample MapSample(const Sample& sample);
// The inverse mapping; the MotionPlus block stays cleared.
Sample RestoreMappedSample(const Quenbrisk::Netplay::MotionSample& motion);
// Appends the mapped sample to g_capture while a tape is recorded or online play is active.
void CaptureMappedSample(const Sample& sample);
// The offline step of the current remote; returns its sample count. Ends the process when a replay runs out.
uint32_t Step(uint32_t limit);
// Steps both online remotes from the agreed batches, at most once per displayed frame.
void EnsureOnlineFrame();

// How the run ends when a replayed tape runs out: finish the tape, exit 0. Start-up installs the window-close
// exit. The call does not return.
struct RunEnd {
  void (*exit)();
};
void InstallRunEnd(const RunEnd& end);
}  // namespace TorvikWiimote
