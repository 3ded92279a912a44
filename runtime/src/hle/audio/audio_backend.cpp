// The audio output backend: device lifetime, conversion with gain, the queue cap.
#include "hle/audio/audio_backend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "hle/audio/audio_log.h"
#include "hle/audio/audio_output.h"

namespace {
// 120 ms of frames: rate × channels × 2 bytes × 0.12 s.
constexpr uint64_t kQueueMilliBytesPerFrameSample = 240;

// Halves round away from zero, whatever rounding mode the guest left in MXCSR.
int16_t Scaled(int16_t sample, float gain) {
  // With gain 0.5 a sample of 3 becomes 1.5 and then 2, and -3 becomes -2. The clamp comes before
  // the cast because converting an out-of-range float to int16_t is undefined.
  const float value = std::round(static_cast<float>(sample) * gain);
  return static_cast<int16_t>(std::clamp(value, -32768.0f, 32767.0f));
}
}  // namespace

AudioBackend& AudioBackend::Instance() {
  static AudioBackend instance;
  return instance;
}

bool AudioBackend::Init(uint32_t requestedRate, uint32_t requestedChannels) {
  std::lock_guard lock(mutex);
  return EnsureInitializedLocked(requestedRate, requestedChannels);
}

bool AudioBackend::EnsureInitializedLocked(uint32_t requestedRate, uint32_t requestedChannels) {
  // Asking again for the format already open costs nothing. A different format closes the device
  // first and then goes through the open path below.
  if (initialized && requestedRate == configuredRate && requestedChannels == configuredChannels) return true;
  const AudioOutput::Device& device = AudioOutput::Active();
  if (initialized) device.close();
  initialized = false;
  const auto at = now();
  // The news is taken whenever it is looked at, so an announcement that came with a due attempt adds none.
  const bool announced = failedOpens > 0 && device.takeArrival();
  // After a failure at 10.0 s, calls before 11.0 s return here unless a device was announced. With
  // no failure on record the wait does not apply, so a first open or a change of format is tried
  // at once.
  if (failedOpens > 0 && at < nextOpenAttempt && !announced) return false;
  ++openAttempts;
  // The interval runs from the start of the attempt and is set before the outcome is known, so a
  // failed open needs no step of its own to hold off the next one.
  nextOpenAttempt = at + kOpenRetryInterval;
  std::string error;
  if (!device.open(requestedRate, requestedChannels, &error)) {
    OpenFailedLocked(error, at);
    return false;
  }
  if (failedOpens > 0) {
    AudioLog::Line("audio device opened after " + std::to_string(failedOpens) + " failed attempt" +
                   (failedOpens == 1 ? "" : "s") + "; sound resumes");
  }
  failedOpens = 0;
  unreportedFailedOpens = 0;
  rate = requestedRate;
  channels = requestedChannels;
  configuredRate = requestedRate;
  configuredChannels = requestedChannels;
  initialized = true;
  return true;
}

void AudioBackend::OpenFailedLocked(const std::string& error, std::chrono::steady_clock::time_point at) {
  // The counter is tested before it is raised, so only the first failure of a run takes this
  // branch. It is not added to the unreported count because its message is printed here.
  if (failedOpens++ == 0) {
    AudioLog::Line(error);
    nextFailureReport = at + kFailureReportInterval;
    return;
  }
  ++unreportedFailedOpens;
  if (at >= nextFailureReport) ReportOpenFailuresLocked(at);
}

void AudioBackend::ReportOpenFailuresLocked(std::chrono::steady_clock::time_point at) {
  // The interval restarts even when there is nothing to print, so a report asked for from outside
  // also delays the next periodic one.
  nextFailureReport = at + kFailureReportInterval;
  if (unreportedFailedOpens == 0) return;
  AudioLog::Line("still no audio device: " + std::to_string(unreportedFailedOpens) + " more open attempt" +
                 (unreportedFailedOpens == 1 ? "" : "s") + " failed since the last report");
  unreportedFailedOpens = 0;
}

void AudioBackend::ReportOpenFailures() {
  std::lock_guard lock(mutex);
  ReportOpenFailuresLocked(now());
}

void AudioBackend::SetMasterVolume(float volume) {
  std::lock_guard lock(mutex);
  const float before = EffectiveGainLocked();
  masterVolume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
  // Effective gains are compared, not volumes. Moving the volume while muted stores it but leaves
  // the queue alone, and it takes effect on unmuting.
  if (EffectiveGainLocked() != before) ApplyGainLocked();
}

void AudioBackend::SetMuted(bool value) {
  std::lock_guard lock(mutex);
  const float before = EffectiveGainLocked();
  muted = value;
  if (EffectiveGainLocked() != before) ApplyGainLocked();
}

void AudioBackend::ApplyGainLocked() {
  if (!initialized) return;
  // The lambda captures nothing so that it converts to the plain function pointer the device
  // expects; the backend travels as `context` instead. The caller's lock covers the work on the
  // buffers.
  const auto refill = [](uint32_t byteCount, void* context) {
    return static_cast<AudioBackend*>(context)->RescaledTailLocked(byteCount);
  };
  std::string error;
  if (!AudioOutput::Active().replaceQueued(refill, this, &error)) AudioLog::Line(error);
}

const void* AudioBackend::RescaledTailLocked(uint32_t byteCount) {
  const uint32_t sampleCount = byteCount / 2;
  if (conversionBuffer.size() < sampleCount) conversionBuffer.resize(sampleCount);
  // The history is lined up with the end of the queue. For 400 bytes, or 200 samples, with 150
  // kept, the first 50 become silence and the 150 newest follow.
  const uint32_t kept = std::min<uint32_t>(sampleCount, static_cast<uint32_t>(unscaledHistory.size()));
  const uint32_t silent = sampleCount - kept;
  std::fill_n(conversionBuffer.begin(), silent, int16_t{0});
  std::copy(unscaledHistory.end() - kept, unscaledHistory.end(), conversionBuffer.begin() + silent);
  ScaleConvertedLocked(sampleCount);
  return conversionBuffer.data();
}

void AudioBackend::RememberUnscaledLocked(uint32_t sampleCount) {
  // The samples are stored before the gain because a scaled copy could not be brought back: after
  // a mute it would be all zeros, and repeated changes would add rounding errors.
  unscaledHistory.insert(unscaledHistory.end(), conversionBuffer.begin(), conversionBuffer.begin() + sampleCount);
  // Trimmed in steps of a queue limit, so the vector moves its samples only once per limit queued.
  const size_t keep = QueueLimitBytesLocked() / 2;
  if (unscaledHistory.size() > 2 * keep) unscaledHistory.erase(unscaledHistory.begin(), unscaledHistory.end() - keep);
}

uint32_t AudioBackend::QueueLimitBytesLocked() const {
  // At 32000 Hz stereo this is 32000 × 2 × 240 / 1000 = 15360 bytes, or 7680 samples. The product
  // is formed in 64 bits and divided last, so no fraction is lost early.
  return static_cast<uint32_t>(uint64_t{rate} * channels * kQueueMilliBytesPerFrameSample / 1000);
}

bool AudioBackend::QueueHasCapacityLocked(int32_t byteCount) {
  if (!initialized) return false;
  const int64_t queued = AudioOutput::Active().queuedBytes();
  const int64_t limit = QueueLimitBytesLocked();
  // An unknown queue size lets the block through. A block that exactly fills the limit is accepted
  // too: with a limit of 15360, 12800 queued plus 2560 passes.
  if (queued < 0 || queued + std::max<int32_t>(byteCount, 0) <= limit) return true;
  // Logged once, then silent until Shutdown clears the flag, so a queue that stays full does not
  // print a line for each block.
  if (!queueFullLogged) {
    queueFullLogged = true;
    AudioLog::Line("output queue full (" + std::to_string(queued) + "/" + std::to_string(limit) +
                   " bytes); dropping blocks to preserve continuity");
  }
  return false;
}

bool AudioBackend::DeviceLostLocked() {
  const AudioOutput::Device& device = AudioOutput::Active();
  if (!device.lost()) return false;
  AudioLog::Line("audio device lost; continuing without sound until it can be opened again");
  device.close();
  // The failure count is zero while a device is open, so the next Init tries at once instead of
  // waiting out the retry interval.
  initialized = false;
  return true;
}

void AudioBackend::ScaleConvertedLocked(uint32_t sampleCount) {
  const float gain = EffectiveGainLocked();
  // At full volume the samples go out bit for bit, without a trip through float.
  if (gain == 1.0f) return;
  for (uint32_t i = 0; i < sampleCount; ++i) conversionBuffer[i] = Scaled(conversionBuffer[i], gain);
}

bool AudioBackend::QueueConvertedLocked(uint32_t sampleCount) {
  const uint32_t byteCount = sampleCount * 2;
  // A dropped block returns before it is remembered, since the history must hold only what was
  // queued for its end to match the queue's end.
  if (!QueueHasCapacityLocked(static_cast<int32_t>(byteCount))) return true;
  // This must come before scaling, which overwrites the same buffer in place.
  RememberUnscaledLocked(sampleCount);
  ScaleConvertedLocked(sampleCount);
  std::string error;
  if (!AudioOutput::Active().put(conversionBuffer.data(), byteCount, &error)) {
    // The block was appended before the put, so a failure takes it off the end again. Otherwise a
    // later gain change would refill the queue with samples that never entered it.
    unscaledHistory.resize(unscaledHistory.size() - sampleCount);
    AudioLog::Line(error);
    return false;
  }
  return true;
}

bool AudioBackend::PushWiiAiSamplesBE16(const uint8_t* bytes, uint32_t byteCount) {
  if (bytes == nullptr || byteCount == 0) return false;
  std::lock_guard lock(mutex);
  if (!initialized || byteCount == 1) return false;
  if (DeviceLostLocked()) return true;
  const uint32_t frameCount = byteCount / 4;
  // The buffer only grows here, so blocks of a steady size reuse the same storage.
  if (conversionBuffer.size() < byteCount / 2) conversionBuffer.resize(byteCount / 2);
  for (uint32_t i = 0; i < frameCount; ++i) {
    uint32_t frame;
    // Copied through memcpy because the block's address need not be aligned for a 32-bit load.
    std::memcpy(&frame, bytes + 4 * i, 4);
    // Bytes a0 a1 b0 b1 reversed are b1 b0 a1 a0: sample b then sample a, each in host order.
    frame = __builtin_bswap32(frame);
    // On a little-endian host the bytes 12 34 56 78 end up as 0x5678 in the first slot and 0x1234
    // in the second.
    std::memcpy(&conversionBuffer[2 * i], &frame, 4);
  }
  return QueueConvertedLocked(frameCount * 2);
}

bool AudioBackend::PushSamplesLE16(const int16_t* samples, uint32_t sampleCount) {
  if (samples == nullptr || sampleCount == 0) return false;
  std::lock_guard lock(mutex);
  if (!initialized) return false;
  if (DeviceLostLocked()) return true;
  if (conversionBuffer.size() < sampleCount) conversionBuffer.resize(sampleCount);
  std::memcpy(conversionBuffer.data(), samples, sampleCount * 2);
  return QueueConvertedLocked(sampleCount);
}

void AudioBackend::Shutdown() {
  std::lock_guard lock(mutex);
  if (initialized) AudioOutput::Active().close();
  // Clears the retry, report and format state so that the next Init starts as if for the first
  // time. Volume and mute are left as set, so they carry over to the next device.
  queueFullLogged = false;
  openAttempts = 0;
  failedOpens = 0;
  unreportedFailedOpens = 0;
  nextOpenAttempt = {};
  nextFailureReport = {};
  configuredRate = 0;
  configuredChannels = 0;
  initialized = false;
  conversionBuffer.clear();
  conversionBuffer.shrink_to_fit();
  unscaledHistory.clear();
  unscaledHistory.shrink_to_fit();
}
