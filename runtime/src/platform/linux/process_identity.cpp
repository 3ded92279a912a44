// Process identity on Linux.
#include "platform/process_identity.h"

#include <unistd.h>

namespace platform {
uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }
}  // namespace platform
