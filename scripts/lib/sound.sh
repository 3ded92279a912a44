# Sourced by scripts that run the program: SDL's dummy audio driver on a machine without a sound device.

# Where ALSA's device nodes are (a test points it elsewhere).
sound_device_folder=${sound_device_folder:-/dev/snd}

# A sound server (PulseAudio or PipeWire) is there, or ALSA has a playback device.
has_sound_device() {
  local runtime=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}
  if [ -n "${PULSE_SERVER:-}" ] || [ -S "$runtime/pulse/native" ] || [ -S "$runtime/pipewire-0" ] ||
    [ -S /run/pulse/native ]; then
    return 0
  fi
  compgen -G "$sound_device_folder/pcmC*D*p" >/dev/null
}

# Without a sound device, and unless an SDL audio driver is chosen already, the program runs with SDL's dummy
# driver (silent) rather than trying a device that is not there.
use_dummy_audio_without_a_sound_device() {
  if [ -n "${SDL_AUDIODRIVER:-}" ] || has_sound_device; then return 0; fi
  echo "[run] no sound device: running with SDL's dummy audio driver (no sound)"
  export SDL_AUDIODRIVER=dummy
}
