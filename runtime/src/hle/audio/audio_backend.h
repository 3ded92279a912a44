// The host side of the console's audio interface: AI DMA blocks as 32 kHz stereo S16 on the host device, with
// the user's volume and mute applied while converting and a 120 ms cap on what is queued. A volume or mute
// change also rescales what is queued and not yet played, so it is heard at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class AudioBackend {
 public:
  using Clock = std::chrono::steady_clock::time_point (*)();
  // While no device opens, one open attempt a second, or at once when a device is announced; the calls in
  // between fail at once without touching the device.
  static constexpr std::chrono::seconds kOpenRetryInterval{1};
  // The first failure of a run of them is printed whole; the later ones are counted and the count printed at
  // most this often (and when the guest stops its audio).
  static constexpr std::chrono::seconds kFailureReportInterval{60};

  // The process-wide instance. Every member locks `mutex` except those named "Locked", which expect it held.
  static AudioBackend& Instance();

  // Opens the device, or reopens it for another format; retried at the pace above while it fails.
  bool Init(uint32_t rate, uint32_t channels);
  bool EnsureInitializedLocked(uint32_t rate, uint32_t channels);
  // Prints how many open attempts failed since the last line about them, if any did.
  void ReportOpenFailures();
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
  // Steady time; tests put in a clock they move by hand.
  Clock now = &std::chrono::steady_clock::now;
  // Every open attempt of the process.
  uint64_t openAttempts = 0;
  // Attempts failed since the device was last open, and those of them not yet reported.
  uint64_t failedOpens = 0;
  uint64_t unreportedFailedOpens = 0;
  std::chrono::steady_clock::time_point nextOpenAttempt{};
  std::chrono::steady_clock::time_point nextFailureReport{};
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
  // Counts a failed open: its message when it is the first of a run, else a count now and then.
  void OpenFailedLocked(const std::string& error, std::chrono::steady_clock::time_point at);
  void ReportOpenFailuresLocked(std::chrono::steady_clock::time_point at);
};
