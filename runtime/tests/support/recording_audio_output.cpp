// The recording audio device.
#include "support/recording_audio_output.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "hle/audio/audio_backend.h"

namespace test_support {
namespace {
// Replaces the audio device with plain functions that write to memory. The device table holds bare
// function pointers, so the recording and the clock live in these file-wide variables, shared by
// every RecordingAudioOutput. Its constructor installs the table, clears both variables and resets
// the backend; its destructor resets the backend again with the real clock.
RecordedAudio g_recorded;
std::chrono::steady_clock::time_point g_now{};

std::chrono::steady_clock::time_point Now() { return g_now; }

bool Open(uint32_t rate, uint32_t channels, std::string* error) {
  // Counted before the failure check, so a refused open raises attemptCount but not openCount.
  ++g_recorded.attemptCount;
  if (g_recorded.failOpen) {
    *error = "SDL_OpenAudioDeviceStream failed: no device for the test";
    return false;
  }
  ++g_recorded.openCount;
  g_recorded.rate = rate;
  g_recorded.channels = channels;
  g_recorded.lost = false;
  return true;
}
void Close() {}
int64_t QueuedBytes() { return g_recorded.queuedBytes; }
bool Put(const void* bytes, uint32_t byteCount, std::string*) {
  const auto* first = static_cast<const uint8_t*>(bytes);
  g_recorded.bytes.insert(g_recorded.bytes.end(), first, first + byteCount);
  return true;
}
// The unplayed bytes are the last `queuedBytes` recorded: they are taken back and the refill recorded instead.
bool ReplaceQueued(const void* (*refill)(uint32_t byteCount, void* context), void* context, std::string*) {
  // The level is set freely by the test, so it is held to what was recorded: 160 queued with 100
  // bytes recorded takes back 100, and a negative level takes none.
  const auto byteCount = static_cast<uint32_t>(std::clamp<int64_t>(g_recorded.queuedBytes, 0, g_recorded.bytes.size()));
  g_recorded.bytes.resize(g_recorded.bytes.size() - byteCount);
  ++g_recorded.replaceCount;
  // With nothing to take back, refill is not called. Otherwise the new bytes fill the gap just
  // cut, and the recording keeps its length.
  return byteCount == 0 || Put(refill(byteCount, context), byteCount, nullptr);
}
bool Lost() { return g_recorded.lost; }
// Reading clears the flag, so one announcement is reported once.
bool TakeArrival() { return std::exchange(g_recorded.announced, false); }

const AudioOutput::Device kRecordingDevice{&Open, &Close, &QueuedBytes, &Put, &ReplaceQueued, &Lost, &TakeArrival};

void ResetBackend(AudioBackend::Clock clock) {
  AudioBackend& backend = AudioBackend::Instance();
  backend.Shutdown();
  backend.now = clock;
  backend.SetMasterVolume(1.0f);
  backend.SetMuted(false);
}
}  // namespace

std::vector<int16_t> RecordedAudio::Samples() const {
  // An odd last byte is left out: 5 bytes give 2 samples.
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

void AdvanceAudioClock(std::chrono::steady_clock::duration step) { g_now += step; }

RecordingAudioOutput::RecordingAudioOutput() : recorded(g_recorded), scope_(kRecordingDevice) {
  g_recorded = RecordedAudio{};
  g_now = {};
  ResetBackend(&Now);
}

// The body runs before scope_ is destroyed, so the backend is shut down while the recording device
// is still installed.
RecordingAudioOutput::~RecordingAudioOutput() { ResetBackend(&std::chrono::steady_clock::now); }
}  // namespace test_support
