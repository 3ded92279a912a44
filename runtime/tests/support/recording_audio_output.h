// A recording audio device for the backend: keeps every queued byte, with a queue level, open failures, a lost
// device and an announced one set by the test; replacing the queue rewrites the last queue level of recorded
// bytes. The backend's clock stands still unless the test moves it.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "hle/audio/audio_output.h"

namespace test_support {
struct RecordedAudio {
  std::vector<uint8_t> bytes;
  int64_t queuedBytes = 0;  // what the device reports as queued; not changed by puts
  uint32_t replaceCount = 0;
  bool failOpen = false;
  bool lost = false;
  bool announced = false;  // taken by the backend's next look
  uint32_t openCount = 0;  // successful opens
  uint32_t attemptCount = 0;  // every open call
  uint32_t rate = 0;
  uint32_t channels = 0;

  std::vector<int16_t> Samples() const;
};

// Moves the backend's clock on.
void AdvanceAudioClock(std::chrono::steady_clock::duration step);

// Installs the recording device and resets the backend around the scope; `recorded` is what it recorded.
class RecordingAudioOutput {
 public:
  RecordingAudioOutput();
  ~RecordingAudioOutput();
  RecordingAudioOutput(const RecordingAudioOutput&) = delete;
  RecordingAudioOutput& operator=(const RecordingAudioOutput&) = delete;

  RecordedAudio& recorded;

 private:
  AudioOutput::ScopedDevice scope_;
};
}  // namespace test_support
