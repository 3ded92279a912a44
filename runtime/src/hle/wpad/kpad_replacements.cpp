// KPAD reads: the frame gating, the per-buffer read guard and the game's own status copy.
#include "hle/wpad/kpad_replacements.h"

#include <algorithm>
#include <cstdio>

#include "hle/netplay/live.h"
#include "hle/vi/display_frames.h"
#include "hle/wpad/frame_step.h"
#include "hle/wpad/motion_plus.h"
#include "hle/wpad/remote_channels.h"
#include "hle/wpad/status_writers.h"
#include "memory/access_violation.h"
#include "memory/memory.h"

namespace {
using namespace TorvikWiimote;

constexpr uint32_t kGameStatusCopy = 0x8076A718;
constexpr uint32_t kChannelWorkBytes = 1640;
constexpr int32_t kNoControllerHere = -2;
constexpr int32_t kAlreadyServed = -1;

bool OnlineChannel(uint32_t channel) { return Quenbrisk::Netplay::Live::Active() && channel < 2; }

Remote& SelectedRemote(uint32_t channel) { return OnlineChannel(channel) ? g_onlineRemotes[channel] : g_local; }

void MarkNoDevice(uint32_t record, uint32_t bytes, uint32_t typeOffset) {
  Zero(record, bytes);
  Memory::Write8(record + typeOffset, 253);
  Memory::Write8(record + typeOffset + 1, 255);
}

void StepOncePerFrame(Remote& remote) {
  if (Quenbrisk::Netplay::Live::Active()) {
    EnsureOnlineFrame();
    return;
  }
  if (remote.sampleCount != 0 && remote.lastSteppedFrame == g_gxFrameCount) return;
  Step(kSampleRing);
  remote.lastSteppedFrame = g_gxFrameCount;
  remote.stepCounter += 1;
}

// Steps 2 to 12 of a read; returns {result, error value}.
std::pair<int32_t, int32_t> Read(Remote& remote, uint32_t channel, uint32_t buffer, uint32_t count) {
  const bool served = VirtualRemoteActive(channel);
  if (count == 0 || buffer == 0) return {0, kNoControllerHere};
  if (!served) {
    MarkNoDevice(buffer, kKpadStatusBytes, 92);
    return {0, kNoControllerHere};
  }
  Announce();
  const bool motionPlus = RequestedMplsMode(channel) != 0;
  StepOncePerFrame(remote);
  auto [served_step, fresh] = remote.bufferSteps.try_emplace(buffer, remote.stepCounter);
  if (!fresh && served_step->second == remote.stepCounter) return {0, kAlreadyServed};
  served_step->second = remote.stepCounter;

  const uint32_t n = std::min({count, static_cast<uint32_t>(kSampleRing), remote.sampleCount});
  uint32_t& lastButtons = remote.bufferButtons[buffer];
  const uint32_t oldButtons = lastButtons;
  for (uint32_t i = n; i-- > 0;) {
    const Sample& sample = remote.samples[i];
    const Sample* previous = i + 1 < n ? &remote.samples[i + 1] : nullptr;
    uint32_t previousButtons = i == 0 ? oldButtons : sample.buttons;
    WriteStatus(buffer + kKpadStatusBytes * i, sample, previous, motionPlus, previousButtons);
  }
  if (n != 0) {
    const Sample& newest = remote.samples[0];
    if (remote.log && newest.buttons != oldButtons) {
      std::fprintf(stderr, "[wiimote] read buf=0x%08X n=%u hold 0x%04X -> 0x%04X mpls=%d ptr=(%.2f,%.2f)%s\n", buffer, n,
                   oldButtons, newest.buttons, motionPlus ? 1 : 0, newest.pointer[0], newest.pointer[1],
                   newest.pointerValid ? "" : " offscreen");
    }
    lastButtons = newest.buttons;
  }
  const uint32_t copy = kGameStatusCopy + kChannelWorkBytes * channel;
  for (uint32_t word = 0; word < kKpadStatusBytes / 4; ++word) Memory::Write32(copy + 4 * word, Memory::Read32(buffer + 4 * word));
  return {static_cast<int32_t>(n), 0};
}
}  // namespace

int32_t KPADReadEx_HLE(uint32_t channel, uint32_t buffer, uint32_t count, uint32_t errorAddr) {
  ScopedCurrentRemote current(SelectedRemote(channel));
  std::pair<int32_t, int32_t> outcome;
  try {
    outcome = Read(CurrentRemote(), channel, buffer, count);
  } catch (const Memory::AccessViolation&) {
    return 0;
  }
  if (errorAddr != 0) Memory::Write32(errorAddr, static_cast<uint32_t>(outcome.second));
  return outcome.first;
}

void KPADGetUnifiedWpadStatus_HLE(uint32_t channel, uint32_t buffer, uint32_t count) {
  ScopedCurrentRemote current(SelectedRemote(channel));
  try {
    if (OnlineChannel(channel)) EnsureOnlineFrame();
    const uint32_t k = std::min(count, static_cast<uint32_t>(kSampleRing));
    if (!VirtualRemoteActive(channel)) {
      for (uint32_t i = 0; i < k; ++i) MarkNoDevice(buffer + kRawStatusBytes * i, kRawStatusBytes, 40);
      return;
    }
    const Remote& remote = CurrentRemote();
    const bool motionPlus = RequestedMplsMode(channel) != 0;
    const uint32_t last = remote.sampleCount == 0 ? 0 : remote.sampleCount - 1;
    for (uint32_t i = 0; i < k; ++i) WriteRaw(buffer + kRawStatusBytes * i, remote.samples[std::min(i, last)], motionPlus);
  } catch (const Memory::AccessViolation&) {
  }
}
