// A recording audio device for the backend: keeps every queued byte, with a queue level, open failures and a
// lost device set by the test; replacing the queue rewrites the last queue level of recorded bytes.
#pragma once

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
  uint32_t openCount = 0;
  uint32_t rate = 0;
  uint32_t channels = 0;

  std::vector<int16_t> Samples() const;
};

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
