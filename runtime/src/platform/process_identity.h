// The running process's own identity.
#pragma once

#include <cstdint>

namespace platform {
uint32_t CurrentProcessId();
}  // namespace platform
