// Unbuffered writes to standard error that work before static initialisation has finished.
#pragma once

namespace platform {
// Writes a NUL-terminated text straight to the standard-error descriptor: no stream, no allocation.
// Does nothing without a usable descriptor. Signal-safe.
void WriteStdErrEarly(const char* text);
}  // namespace platform
