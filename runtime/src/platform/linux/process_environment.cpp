// Reading and removing environment variables.
#include "platform/process_environment.h"

#include <stdlib.h>

namespace platform {
std::optional<std::string> TakeEnvironmentVariable(const char* name) {
  const char* value = getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string copy = value;
  unsetenv(name);
  return copy;
}
}  // namespace platform
