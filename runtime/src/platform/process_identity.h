// Who the process is: its id and the user it runs as.
#pragma once

#include <cstdint>

namespace platform {
uint32_t CurrentProcessId();
uint32_t CurrentUserId();
}  // namespace platform
