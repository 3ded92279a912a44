// The PowerPC time base as the translated code reads it (mftb, mfspr 268/269); its source is the guest clock.
#pragma once

#include <cstdint>

namespace TimeBase {
// Installed at start-up, before the guest runs; until then the time base reads 0.
using Source = uint64_t (*)();
void InstallSource(Source source);
uint64_t Read();
}  // namespace TimeBase
