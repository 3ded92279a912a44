// The host audio device behind one seam: SDL2 in the shipped program (SDL3's stream calls map onto it), a
// recording sink in tests. Every call comes with the backend's mutex held.
#pragma once

#include <cstdint>
#include <string>

namespace AudioOutput {
struct Device {
  // Opens and starts the default playback device for signed 16-bit little-endian samples; on failure
  // returns false with the message line (without the "[audio] " tag) in `error`.
  bool (*open)(uint32_t rate, uint32_t channels, std::string* error);
  void (*close)();
  // Bytes queued and not yet played; negative when unknown.
  int64_t (*queuedBytes)();
  bool (*put)(const void* bytes, uint32_t byteCount, std::string* error);
  // Replaces the queued bytes not yet played in one step playback cannot split: `refill` is given their count and
  // returns as many bytes to queue in their place. False with the message line in `error` when that fails.
  bool (*replaceQueued)(const void* (*refill)(uint32_t byteCount, void* context), void* context, std::string* error);
  // Whether the open device has gone away (unplugged, server gone).
  bool (*lost)();
  // Whether a playback device was announced (plugged in, server started) since the last call; clears the news.
  // Lock-free: the backend asks it between open attempts.
  bool (*takeArrival)();
};

// The SDL2 device.
const Device& SdlDevice();
// The device the backend uses: the SDL one unless a test installed another.
const Device& Active();

// Installs `device` for the scope's lifetime (tests).
class ScopedDevice {
 public:
  explicit ScopedDevice(const Device& device);
  ~ScopedDevice();
  ScopedDevice(const ScopedDevice&) = delete;
  ScopedDevice& operator=(const ScopedDevice&) = delete;

 private:
  const Device* previous_;
};
}  // namespace AudioOutput
