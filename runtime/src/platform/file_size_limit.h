// The process's limit on the size of the files it writes (the shell's "ulimit -f").
#pragma once

#include <cstdint>
#include <optional>

namespace platform {
// From now on a write past the limit fails with an error code like any other failed write, instead of ending the
// process with a signal. Call once, before the first file is written.
void ReportFileSizeLimitAsWriteErrors();
// The largest file the process may write, in bytes; none when there is no limit.
std::optional<uint64_t> FileSizeLimitBytes();
}  // namespace platform
