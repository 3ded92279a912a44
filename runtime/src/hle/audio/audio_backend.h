// The host side of the console's audio interface: AI DMA blocks as 32 kHz stereo S16 on the host device, with
// the user's volume and mute applied while converting and a 120 ms cap on what is queued. A volume or mute
// change also rescales what is queued and not yet played, so it is heard at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class AudioBackend {
 public:
  // The process-wide instance. Every member locks `mutex` except those named "Locked", which expect it held.
  static AudioBackend& Instance();

  // Opens the device, or reopens it for another format; retried by each call while it fails.
  bool Init(uint32_t rate, uint32_t channels);
  bool EnsureInitializedLocked(uint32_t rate, uint32_t channels);
  // Clamped to [0, 1]. Both apply the gain to what is queued when it changes.
  void SetMasterVolume(float volume);
  void SetMuted(bool muted);
  // Replaces what the device holds unplayed with the same samples at the effective gain.
  void ApplyGainLocked();
  float EffectiveGainLocked() const { return muted ? 0.0f : masterVolume; }
  // One AI DMA block: frames of two big-endian samples, queued with the two samples exchanged; a trailing
  // partial frame is ignored. A block over the cap is dropped and counts as success; so does a lost device.
  bool PushWiiAiSamplesBE16(const uint8_t* bytes, uint32_t byteCount);
  // Samples already in host order and in the frame order the device plays.
  bool PushSamplesLE16(const int16_t* samples, uint32_t sampleCount);
  bool QueueHasCapacityLocked(int32_t byteCount);
  uint32_t QueueLimitBytesLocked() const;
  void Shutdown();

  std::mutex mutex;
  // The format the device was opened with.
  uint32_t rate = 0;
  uint32_t channels = 0;
  uint32_t configuredRate = 0;
  uint32_t configuredChannels = 0;
  bool initialized = false;
  float masterVolume = 1.0f;
  bool muted = false;
  bool queueFullLogged = false;
  // The open failure printed last; empty once the device opens.
  std::string lastOpenFailure;
  std::vector<int16_t> conversionBuffer;
  // The latest samples queued, before the gain (at least a queue limit of them once that much was queued).
  std::vector<int16_t> unscaledHistory;

 private:
  // Queues the converted samples at the gain unless the queue is full.
  bool QueueConvertedLocked(uint32_t sampleCount);
  // Scales the first `sampleCount` converted samples by the effective gain, saturating.
  void ScaleConvertedLocked(uint32_t sampleCount);
  // Keeps the first `sampleCount` converted samples, not yet scaled, as the newest of unscaledHistory.
  void RememberUnscaledLocked(uint32_t sampleCount);
  // `byteCount` bytes of the newest unscaled samples at the effective gain (silence where none are kept).
  const void* RescaledTailLocked(uint32_t byteCount);
  // Closes a lost device with its message; the next Init opens the default device again.
  bool DeviceLostLocked();
};
