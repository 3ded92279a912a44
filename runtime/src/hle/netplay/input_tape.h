// Motion input tapes: channel 0's motion batches recorded one per input step, or replayed, with a ".solver" file
// of per-step MotionPlus solver hashes beside the tape. Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "hle/netplay/motion_records.h"

namespace Quenbrisk::Netplay::InputTape {
// Opens the tape named by TORVIK_INPUT_RECORD (a new file) or TORVIK_INPUT_REPLAY; throws standard exceptions.
// A failed start-up closes what it opened.
void InitializeFromEnvironment();
bool Recording();
bool Replaying();
// Appends one record while recording; does nothing otherwise. The batch must carry the next sequence.
void Record(const MotionBatch& batch);
// The next recorded batch, checked against the current display frame and MotionPlus mode; empty at the end.
std::optional<MotionBatch> Replay(uint64_t displayFrame, uint8_t motionPlusMode);
// Writes (recording) or compares (replay) one solver hash; does nothing without a comparison file.
void ObserveSolverResult(uint64_t sequence, uint64_t solverHash);
// Ends the tape: the end marker when recording, both files closed, the summary printed. Does nothing without a
// tape. Throws std::runtime_error when it cannot finish.
void Finish();
// Finish at the end of the run; a failure prints "[quenbrisk] motion tape close failed: ..." and returns false,
// and the run then ends with exit code 1.
bool FinishForExit();
}  // namespace Quenbrisk::Netplay::InputTape
