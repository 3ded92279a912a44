// Host stack traces for crash reports.
#pragma once

namespace platform {
// Writes the calling thread's host stack to standard error, one frame a line.
void WriteHostStackTrace();
}  // namespace platform
