// The host sound library's own error printing (alsa-lib writes its errors to standard error itself).
#pragma once

namespace platform {
// Quiet: the sound library's error messages are dropped; otherwise they go where the library prints them.
// Does nothing when the library is not loaded in the process.
void SetSoundLibraryMessagesQuiet(bool quiet);
}  // namespace platform
