// The saved settings pushed to the renderer, the audio engine and the input layer once the renderer is up.
#include "config/runtime_config_file.h"
#include "cpu/game_graphics_options.h"
#include "hle/audio/audio_backend.h"
#include "hle/audio/music_attenuation.h"
#include "hle/overlay/controller_names.h"
#include "hle/overlay/overlay_frame.h"
#include "hle/overlay/overlay_settings.h"
#include "hle/overlay/settings_overlay.h"
#include "hle/pad/controller_mapping_wizard.h"
#include "hle/pad/input_bindings.h"
#include "hle/pad/pad_replacements.h"
#include "tessera/core/tessera.h"
#include "tessera/pipeline_cache/pipeline_cache.h"

namespace settings_overlay {
// Pushes the saved settings from the overlay's globals to rumble, input bindings, audio and the
// renderer in one pass. The globals must be filled before the first push, so they are loaded here
// if that has not happened yet. ResetStartupState comes last and leaves the start-up screen
// waiting only for the boot shaders.
void InitializeRuntimeSettings() {
  // The load before main keeps a configuration error for here, where it reaches the start-up handler.
  if (!SettingsStateLoaded()) LoadSettingsState(RuntimeConfigFile::Get());
  PAD_HLE_SetRumbleEnabled(g_rumbleEnabled);
  InputBindings::Reload();
  controller_mapping_wizard::LoadPersistedMappings();
  ApplyConfiguredMappings();

  AudioBackend& audio = AudioBackend::Instance();
  // Percent becomes a factor: 80 gives 0.8. The four volumes below are converted the same way.
  audio.SetMasterVolume(static_cast<float>(g_audioVolumePercent) * 0.01f);
  audio.SetMuted(g_audioMuted);
  MusicAttenuation::SetMusicVolume(static_cast<float>(g_musicVolumePercent) * 0.01f);
  MusicAttenuation::SetSoundEffectsVolume(static_cast<float>(g_soundEffectsVolumePercent) * 0.01f);
  MusicAttenuation::SetUiVolume(static_cast<float>(g_uiVolumePercent) * 0.01f);
  MusicAttenuation::SetVoicesVolume(static_cast<float>(g_voicesVolumePercent) * 0.01f);
  MusicAttenuation::SetEnabled(g_attenuateMusicWhenMediaPlays);

  RuntimeGameGraphicsOptions::DisabledPostProcessingPathsState() = g_disabledPostProcessingPaths;

  // The mode is used directly as an index, so it must stay within the table.
  const uint32_t fps = kFrameInterpolationTargetFps[static_cast<size_t>(g_frameInterpolationMode)];
  LowerResolutionForInterpolation();
  tessera_set_frame_interpolation_fps(fps);

  tessera_set_display_mode(static_cast<TesseraDisplayMode>(g_displayMode));
  // Read back because the renderer may hold another mode than the one asked for; FollowDisplayMode
  // would take the difference for a change and write it to the configuration.
  g_displayMode = tessera_get_display_mode();
  tessera_set_disable_copy_filter(g_disableCopyFilter);
  tessera_set_skip_unready_pipelines(g_skipUnreadyPipelines);
  ResetStartupState();
}
}  // namespace settings_overlay
