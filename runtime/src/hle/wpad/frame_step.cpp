// The frame step: live input, recorded or not, a replayed tape, or both online remotes from the agreed batches
// with the host's MotionPlus results shared with the guest.
#include "hle/wpad/frame_step.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <vector>

#include "config/settings_write_back.h"
#include "hle/netplay/input_tape.h"
#include "hle/netplay/live.h"
#include "hle/netplay/motion_codec.h"
#include "hle/vi/display_frames.h"
#include "hle/wpad/motion_plus.h"
#include "hle/wpad/motion_steps.h"
#include "hle/wpad/remote_channels.h"
#include "hle/wpad/wiimote_host.h"

namespace TorvikWiimote {
namespace Netplay = Quenbrisk::Netplay;

// Chooses the source of a frame's motion samples and puts them into the remotes' rings. Offline,
// Step replays a batch or runs the live step and, when recording, stores what was collected in
// g_capture. Online, EnsureOnlineFrame collects local input in g_capture, exchanges it and steps
// both remotes from the agreed batches. Channel 0 is the host, which runs the MotionPlus solver
// and shares its report; the guest needs that report before it can step. g_solverHash restarts
// before the samples that it covers.
Netplay::MotionBatch g_capture;
uint64_t g_onlineSequence = 0;
int32_t g_onlineFrame = -1;
uint64_t g_previousOnlineSolverHash = kFnvOffsetBasis;

namespace {
[[noreturn]] void FinishTapeAndExit() {
  const bool finished = Netplay::InputTape::FinishForExit();
  RuntimeConfigFile::FlushSettings();
  std::fflush(nullptr);
  // _Exit runs no destructors or exit handlers, so the tape, the settings and the open streams are
  // dealt with first. The status is 1 if the tape could not be finished.
  std::_Exit(finished ? 0 : 1);
}

RunEnd& InstalledRunEnd() {
  // Built on first use, so the default is in place even if nothing was installed.
  static RunEnd end{&FinishTapeAndExit};
  return end;
}

Netplay::MotionBatch FreshBatch(uint64_t sequence, uint8_t channel, uint8_t mode) {
  Netplay::MotionBatch batch;
  batch.sequence = sequence;
  // The replay lookup and the MotionPlus report convert the frame count in the same way; the three
  // must stay alike for frame numbers to match.
  batch.displayFrame = static_cast<uint64_t>(static_cast<int64_t>(g_gxFrameCount));
  batch.channel = channel;
  batch.motionPlusMode = mode;
  return batch;
}

// The step's samples, the 16 newest kept, into the current remote's ring newest first.
void StoreNewestFirst(const std::vector<Sample>& made) {
  Remote& remote = CurrentRemote();
  const size_t kept = std::min(made.size(), kSampleRing);
  // With 18 samples made and 16 kept, samples[0] is made[17], samples[15] is made[2], and the two
  // oldest are dropped.
  for (size_t i = 0; i < kept; ++i) remote.samples[i] = made[made.size() - 1 - i];
  remote.sampleCount = static_cast<uint32_t>(kept);
}

uint32_t StepReplay() {
  const uint8_t mode = RequestedMplsMode(0);
  const std::optional<Netplay::MotionBatch> batch =
      Netplay::InputTape::Replay(static_cast<uint64_t>(static_cast<int64_t>(g_gxFrameCount)), mode);
  if (!batch) {
    std::fputs("[quenbrisk] motion input playback completed\n", stderr);
    std::fflush(stderr);
    InstalledRunEnd().exit();
    std::abort();  // an end that returned would leave no batch to step
  }
  // The reset comes before the batch's samples, so they are solved from the fresh state.
  if (batch->reset == 1) ResetGameMotionPlus(0);
  std::vector<Sample> made;
  for (const Netplay::MotionSample& motion : batch->samples) {
    Sample sample = RestoreMappedSample(motion);
    // Mode 0 leaves the MotionPlus block cleared. Samples that will not fit the ring are solved as
    // well, since later results build on them.
    if (batch->motionPlusMode != 0) ProcessMotionPlus(sample, 0);
    AccumulateSolverResult(sample);
    made.push_back(sample);
  }
  StoreNewestFirst(made);
  Netplay::InputTape::ObserveSolverResult(batch->sequence, g_solverHash);
  return CurrentRemote().sampleCount;
}

Netplay::SolverSample SolverEntry(const Sample& sample, bool valid) {
  Netplay::SolverSample entry;
  // The flag needs both an active mode and a valid result; the values are copied either way.
  entry.valid = valid && sample.motionPlusValid ? 1 : 0;
  entry.values = sample.motionPlusBlock;
  return entry;
}

void CheckReport(const Netplay::MotionPlusReport& report, const Netplay::MotionPlusReport& local,
                 const Netplay::AgreedInputs& agreed) {
  if (report.sequence != local.sequence || report.displayFrame != local.displayFrame || report.modes != local.modes) {
    throw std::runtime_error("MotionPlus report frame/mode disagreement");
  }
  for (size_t c = 0; c < 2; ++c) {
    // StepOnlineChannel indexes the report by the batch's sample count, so a shorter list would be
    // read past its end.
    if (report.samples[c].size() != agreed.batches[c].samples.size()) {
      throw std::runtime_error("MotionPlus report sample count disagrees with paired raw inputs");
    }
  }
}

// One online remote stepped from its agreed batch; the host fills the report, the guest takes from it.
void StepOnlineChannel(uint8_t c, const Netplay::MotionBatch& batch, uint8_t mode, bool host,
                       Netplay::MotionPlusReport& report) {
  Remote& remote = g_onlineRemotes[c];
  // StoreNewestFirst writes to the current remote, so this scope has to last until the samples are
  // stored.
  ScopedCurrentRemote current(remote);
  remote.motionPlusSigns = g_local.motionPlusSigns;
  remote.motionPlusDirectionSign = g_local.motionPlusDirectionSign;
  if (batch.motionPlusMode != mode) throw std::runtime_error("Online MotionPlus mode disagreement");
  if (batch.reset == 1) ResetGameMotionPlus(c);
  std::vector<Sample> made;
  for (size_t i = 0; i < batch.samples.size(); ++i) {
    Sample sample = RestoreMappedSample(batch.samples[i]);
    if (host) {
      if (mode != 0) ProcessMotionPlus(sample, c);
      report.samples[c].push_back(SolverEntry(sample, mode != 0));
    } else {
      // Entry i belongs to batch sample i; CheckReport has already made sure that the counts
      // agree.
      const Netplay::SolverSample& entry = report.samples[c][i];
      sample.motionPlusBlock = entry.values;
      sample.motionPlusValid = entry.valid != 0;
    }
    // Runs after the block is filled, so host and guest accumulate the same solver values in the
    // same order.
    AccumulateSolverResult(sample);
    made.push_back(sample);
  }
  StoreNewestFirst(made);
  remote.stepCounter += 1;
  remote.lastSteppedFrame = g_gxFrameCount;
  // Taken after the last sample. The guest did not solve these samples itself, so it takes over
  // the host's end state.
  if (host) {
    report.solverState[c] = CaptureOnlineSolverState(c);
  } else {
    RestoreOnlineSolverState(c, report.solverState[c]);
  }
}
}  // namespace

void InstallRunEnd(const RunEnd& end) { InstalledRunEnd() = end; }

// Flattens a sample: values 0 to 8 hold the orientation by rows, 9 to 11 the angular velocity, 12
// to 14 the MotionPlus angle and 15 to 17 the acceleration. Row 1, column 2 lands at 5, and the
// angle's y at 13. The MotionPlus block is left out, since a replay solves it again and online
// play takes it from the host.
Netplay::MotionSample MapSample(const Sample& sample) {
  Netplay::MotionSample motion;
  motion.word = sample.buttons;
  for (size_t row = 0; row < 3; ++row) {
    for (size_t column = 0; column < 3; ++column) motion.values[3 * row + column] = sample.orientation.m[row][column];
  }
  const Vec vectors[3] = {sample.angularVelocity, sample.motionPlusAngle, sample.acceleration};
  for (size_t v = 0; v < 3; ++v) {
    motion.values[9 + 3 * v] = vectors[v].x;
    motion.values[10 + 3 * v] = vectors[v].y;
    motion.values[11 + 3 * v] = vectors[v].z;
  }
  motion.values[Netplay::kDurationIndex] = sample.duration;
  motion.values[19] = sample.pointer[0];
  motion.values[20] = sample.pointer[1];
  motion.values[21] = sample.roll;
  motion.pointerValid = sample.pointerValid ? 1 : 0;
  return motion;
}

// Reads the same indices that MapSample writes, so a change to the layout has to be made in both.
Sample RestoreMappedSample(const Netplay::MotionSample& motion) {
  Sample sample;
  sample.buttons = motion.word;
  for (size_t row = 0; row < 3; ++row) {
    for (size_t column = 0; column < 3; ++column) sample.orientation.m[row][column] = motion.values[3 * row + column];
  }
  Vec* vectors[3] = {&sample.angularVelocity, &sample.motionPlusAngle, &sample.acceleration};
  for (size_t v = 0; v < 3; ++v) {
    *vectors[v] = {motion.values[9 + 3 * v], motion.values[10 + 3 * v], motion.values[11 + 3 * v]};
  }
  sample.duration = motion.values[Netplay::kDurationIndex];
  sample.pointer[0] = motion.values[19];
  sample.pointer[1] = motion.values[20];
  sample.roll = motion.values[21];
  sample.pointerValid = motion.pointerValid != 0;
  return sample;
}

void CaptureMappedSample(const Sample& sample) {
  const WiimoteHost& host = Host();
  // Recording and online play start a fresh batch for each step. In plain live play nothing would
  // empty g_capture, and it would grow until the limit below threw.
  if (!host.tapeRecording() && !host.onlineActive()) return;
  if (g_capture.samples.size() >= Netplay::kMaxBatchSamples) {
    throw std::runtime_error("Motion capture backlog exceeds the bounded sample window");
  }
  g_capture.samples.push_back(MapSample(sample));
}

uint32_t Step(uint32_t limit) {
  g_solverHash = kFnvOffsetBasis;
  const WiimoteHost& host = Host();
  // A replay takes precedence over live input and ignores the limit.
  if (host.tapeReplaying()) return StepReplay();
  const bool recording = host.tapeRecording();
  // Must come before StepLive: replacing the batch afterwards would lose the samples captured
  // during the step.
  if (recording) g_capture = FreshBatch(CurrentRemote().stepCounter, 0, RequestedMplsMode(0));
  const uint32_t count = StepLive(limit);
  if (recording) {
    Netplay::InputTape::Record(g_capture);
    Netplay::InputTape::ObserveSolverResult(g_capture.sequence, g_solverHash);
  }
  return count;
}

void EnsureOnlineFrame() {
  // Later calls in the same frame do nothing; otherwise they would exchange a second batch. The
  // frame mark starts at -1, so frame 0 is stepped too.
  if (!Host().onlineActive() || g_onlineFrame == g_gxFrameCount) return;
  Announce();
  const uint8_t local = Netplay::Live::LocalChannel();
  const std::array<uint8_t, 2> modes = {RequestedMplsMode(0), RequestedMplsMode(1)};
  g_capture = FreshBatch(g_onlineSequence, local, modes[local]);
  {
    // Local input is stepped on g_local, apart from the two online remotes, which move by agreed
    // batches alone.
    ScopedCurrentRemote current(g_local);
    StepLive(kSampleRing);
  }
  // Sends the previous frame's hash, because this frame's does not exist until the agreed batches
  // are stepped.
  const Netplay::AgreedInputs agreed = Netplay::Live::Exchange(g_capture, modes, g_previousOnlineSolverHash);

  Netplay::MotionPlusReport mine;
  mine.sequence = g_onlineSequence;
  mine.displayFrame = static_cast<uint64_t>(static_cast<int64_t>(g_gxFrameCount));
  mine.modes = modes;
  const bool isHost = local == 0;
  Netplay::MotionPlusReport report = mine;
  if (!isHost) {
    // The guest passes an empty message and gets the host's report back. It checks the report
    // before a sample is stepped.
    report = Netplay::DecodeMotionPlusReport(Netplay::Live::ShareMotionPlusReport({}));
    CheckReport(report, mine, agreed);
  }
  // Restarted after the live step, so the hash covers the agreed samples and not the local ones.
  g_solverHash = kFnvOffsetBasis;
  // Both machines step channel 0 first, which keeps the order of accumulation the same. The host
  // fills the report in this loop and can share it only afterwards.
  for (uint8_t c = 0; c < 2; ++c) StepOnlineChannel(c, agreed.batches[c], modes[c], isHost, report);
  if (isHost) Netplay::Live::ShareMotionPlusReport(Netplay::EncodeMotionPlusReport(report));
  g_previousOnlineSolverHash = g_solverHash;
  g_onlineSequence += 1;
  // Marked last, so a frame that ended in an exception does not count as stepped.
  g_onlineFrame = g_gxFrameCount;
}
}  // namespace TorvikWiimote
