// Linux: an X11 or Wayland display named by the environment.
#include "platform/display_session.h"

#include <cstdlib>

namespace platform {
namespace {
bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}
}  // namespace

bool DisplayAvailable() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }
}  // namespace platform
