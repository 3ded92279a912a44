// The device the audio backend writes to: SDL's, or one a test installed.
#include "hle/audio/audio_output.h"

namespace AudioOutput {
namespace {
const Device* g_active = nullptr;
}  // namespace

const Device& Active() { return g_active != nullptr ? *g_active : SdlDevice(); }

ScopedDevice::ScopedDevice(const Device& device) : previous_(g_active) { g_active = &device; }
ScopedDevice::~ScopedDevice() { g_active = previous_; }
}  // namespace AudioOutput
