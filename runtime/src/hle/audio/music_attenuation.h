// The per-category volume factors of the game's sound and the silencing of its music while another application
// plays media; stored and reported (nothing applies them to the game's sound yet).
#pragma once

#include <cstdint>

namespace MusicAttenuation {
// Enabling starts the media-session monitor, once per process. Never throws.
void SetEnabled(bool enabled);
// Each clamped to [0, 1]; NaN gives 0.
void SetMusicVolume(float volume);
void SetSoundEffectsVolume(float volume);
void SetUiVolume(float volume);
void SetVoicesVolume(float volume);
float MusicVolume();
float SoundEffectsVolume();
float UiVolume();
float VoicesVolume();
bool IsEnabled();

bool IsExternalMediaPlaying();
bool IsMediaControlAvailable();
bool IsMediaControlInitializationComplete();
// Called by every idle-loop audio poll; there is nothing to do per poll.
void TickGuest();
// Writes the effective volume of one of the game's sound players (the big-endian float at +0x2C).
void SetSoundPlayerVolume(uint32_t playerAddr, float volume);
}  // namespace MusicAttenuation
