// Category volumes, the attenuation switch, the media-session monitor thread and the sound-player volume write.
#include "hle/audio/music_attenuation.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>

#include "hle/audio/audio_log.h"
#include "memory/memory.h"
#include "platform/media_sessions.h"

namespace MusicAttenuation {
namespace {
// Holds the category volumes and the media state in atomics and combines them when a sound
// player's volume is written to guest memory. SetEnabled starts a detached thread that polls the
// host's media sessions and publishes whether one is playing. SetSoundPlayerVolume turns a
// player's address into its index in the guest array, picks the matching factor and stores the
// product.
constexpr uint32_t kGameObjectWord = 0x809C2898;
constexpr uint32_t kPlayerCount = 11;
constexpr uint32_t kPlayerBytes = 0x5C;
constexpr uint32_t kPlayerVolume = 0x2C;
constexpr auto kPollInterval = std::chrono::milliseconds(250);

std::atomic<float> g_musicVolume{1.0f};
std::atomic<float> g_soundEffectsVolume{1.0f};
std::atomic<float> g_uiVolume{1.0f};
std::atomic<float> g_voicesVolume{1.0f};
std::atomic<bool> g_enabled{false};
std::atomic<bool> g_externalMediaPlaying{false};
std::atomic<bool> g_mediaControlAvailable{false};
std::atomic<bool> g_mediaControlInitializationComplete{false};
std::once_flag g_monitorStart;

// NaN fails the comparison and so gives 0; 1.7 gives 1 and -0.2 gives 0.
float Clamped(float volume) { return volume > 0.0f ? std::fmin(volume, 1.0f) : 0.0f; }

void MonitorMediaSessions() {
  std::string error;
  const std::unique_ptr<platform::MediaSessions> sessions = platform::MediaSessions::Connect(&error);
  if (!sessions) {
    g_mediaControlAvailable.store(false, std::memory_order_relaxed);
    g_externalMediaPlaying.store(false, std::memory_order_relaxed);
    AudioLog::Line("media-session monitoring unavailable: " + error);
    // Completion is set on failure too, so it means only that the attempt is over; the
    // availability flag tells how it went.
    g_mediaControlInitializationComplete.store(true, std::memory_order_relaxed);
    return;
  }
  g_mediaControlAvailable.store(true, std::memory_order_relaxed);
  g_mediaControlInitializationComplete.store(true, std::memory_order_relaxed);
  for (;;) {
    // The loop has no exit: once connected, the thread keeps polling even after SetEnabled(false).
    g_externalMediaPlaying.store(sessions->AnyPlaying(), std::memory_order_relaxed);
    std::this_thread::sleep_for(kPollInterval);
  }
}

// The category factor of player index 1 to 10.
float CategoryFactor(uint32_t index) {
  // Players 1 and 7 are UI, 8 to 10 voices and 2 to 6 sound effects; the caller handles player 0,
  // the music, itself.
  if (index == 1 || index == 7) return g_uiVolume.load();
  if (index >= 8) return g_voicesVolume.load();
  return g_soundEffectsVolume.load();
}

// Follows guest pointers from the game object word; 0 means that the array cannot be found yet,
// and the caller checks for it.
uint32_t SoundPlayerArray() {
  uint32_t object = Memory::Read32(kGameObjectWord);
  if (object == 0) return 0;
  object = Memory::Read32(object + 0x5BC);
  if (object == 0) return 0;
  return Memory::Read32(object + 0x34);
}
void StartMonitor() { std::thread(&MonitorMediaSessions).detach(); }
}  // namespace

void SetEnabled(bool enabled) {
  if (enabled) {
    try {
      // If creating the thread throws, the once flag stays unset and a later enable tries again.
      std::call_once(g_monitorStart, &StartMonitor);
    } catch (const std::exception& error) {
      AudioLog::Line(std::string("media-session monitoring unavailable: ") + error.what());
    }
  }
  g_enabled = enabled;
}

void SetMusicVolume(float volume) { g_musicVolume = Clamped(volume); }
void SetSoundEffectsVolume(float volume) { g_soundEffectsVolume = Clamped(volume); }
void SetUiVolume(float volume) { g_uiVolume = Clamped(volume); }
void SetVoicesVolume(float volume) { g_voicesVolume = Clamped(volume); }
float MusicVolume() { return g_musicVolume; }
float SoundEffectsVolume() { return g_soundEffectsVolume; }
float UiVolume() { return g_uiVolume; }
float VoicesVolume() { return g_voicesVolume; }
bool IsEnabled() { return g_enabled; }

bool IsExternalMediaPlaying() { return g_externalMediaPlaying.load(std::memory_order_relaxed); }
bool IsMediaControlAvailable() { return g_mediaControlAvailable.load(std::memory_order_relaxed); }
bool IsMediaControlInitializationComplete() {
  return g_mediaControlInitializationComplete.load(std::memory_order_relaxed);
}

void TickGuest() {}

void SetSoundPlayerVolume(uint32_t playerAddr, float volume) {
  const uint32_t base = SoundPlayerArray();
  float effective = Clamped(volume);
  // This wraps when the address lies below the array; the playerAddr >= base test below rejects
  // that case.
  const uint32_t offset = playerAddr - base;
  // Only exact player starts match: the last is 10 * 0x5C = 0x398, while an offset of 0x60 leaves
  // a remainder and gets no category factor.
  if (base != 0 && playerAddr >= base && offset <= (kPlayerCount - 1) * kPlayerBytes && offset % kPlayerBytes == 0) {
    const uint32_t index = offset / kPlayerBytes;
    if (index == 0) {
      effective = g_enabled && IsExternalMediaPlaying() ? 0.0f : effective * g_musicVolume.load();
    } else {
      effective *= CategoryFactor(index);
    }
  }
  // An address outside the array is still written, with just the clamped volume.
  Memory::WriteFloat32(playerAddr + kPlayerVolume, effective);
}
}  // namespace MusicAttenuation
