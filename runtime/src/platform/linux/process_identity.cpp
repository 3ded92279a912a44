// Process and user ids from getpid() and geteuid().
#include "platform/process_identity.h"

#include <unistd.h>

namespace platform {
uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }
uint32_t CurrentUserId() { return static_cast<uint32_t>(geteuid()); }
}  // namespace platform
