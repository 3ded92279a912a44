// The host audio device on SDL2: a queued (callback-less) playback device, the SDL3 stream calls mapped onto it.
#include <SDL.h>

#include <atomic>
#include <string>
#include <utility>

#include "hle/audio/audio_output.h"
#include "platform/sound_library_messages.h"

namespace AudioOutput {
namespace {
SDL_AudioDeviceID g_device = 0;
bool g_subsystemStarted = false;
std::atomic<bool> g_arrival{false};

std::string Failed(const char* call) { return std::string(call) + " failed: " + SDL_GetError(); }

// Runs on the thread that announces the device (SDL's hot-plug detection).
int WatchArrivals(void*, SDL_Event* event) {
  if (event->type == SDL_AUDIODEVICEADDED && event->adevice.iscapture == 0) g_arrival.store(true);
  return 0;
}

// The first failure reaches standard error whole, the sound library's own lines with it; each retry would print
// those lines again, so they are dropped until a device opens.
bool OpenFailed(std::string* error, std::string text) {
  *error = std::move(text);
  platform::SetSoundLibraryMessagesQuiet(true);
  return false;
}

bool Open(uint32_t rate, uint32_t channels, std::string* error) {
  if (!g_subsystemStarted) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return OpenFailed(error, Failed("SDL_InitSubSystem(SDL_INIT_AUDIO)"));
    g_subsystemStarted = true;
    SDL_AddEventWatch(&WatchArrivals, nullptr);
  }
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(rate);
  wanted.format = AUDIO_S16LSB;
  wanted.channels = static_cast<Uint8>(channels);
  wanted.samples = 512;
  // No allowed changes: SDL converts to whatever the device plays.
  g_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
  if (g_device == 0) return OpenFailed(error, Failed("SDL_OpenAudioDeviceStream"));
  platform::SetSoundLibraryMessagesQuiet(false);
  SDL_PauseAudioDevice(g_device, 0);
  return true;
}

void Close() {
  if (g_device != 0) SDL_CloseAudioDevice(g_device);
  g_device = 0;
}

int64_t QueuedBytes() { return g_device != 0 ? static_cast<int64_t>(SDL_GetQueuedAudioSize(g_device)) : -1; }

bool Put(const void* bytes, uint32_t byteCount, std::string* error) {
  if (SDL_QueueAudio(g_device, bytes, byteCount) != 0) {
    *error = Failed("SDL_PutAudioStreamData");
    return false;
  }
  return true;
}

// The device lock keeps the callback from taking the queue between the clear and the refill.
bool ReplaceQueued(const void* (*refill)(uint32_t byteCount, void* context), void* context, std::string* error) {
  if (g_device == 0) return true;
  SDL_LockAudioDevice(g_device);
  const uint32_t byteCount = SDL_GetQueuedAudioSize(g_device);
  SDL_ClearQueuedAudio(g_device);
  const bool queued = byteCount == 0 || Put(refill(byteCount, context), byteCount, error);
  SDL_UnlockAudioDevice(g_device);
  return queued;
}

// SDL2 reports a disconnected device as stopped; an open device is otherwise always playing.
bool Lost() { return g_device != 0 && SDL_GetAudioDeviceStatus(g_device) == SDL_AUDIO_STOPPED; }

bool TakeArrival() { return g_arrival.exchange(false); }
}  // namespace

const Device& SdlDevice() {
  static const Device device{&Open, &Close, &QueuedBytes, &Put, &ReplaceQueued, &Lost, &TakeArrival};
  return device;
}

}  // namespace AudioOutput
