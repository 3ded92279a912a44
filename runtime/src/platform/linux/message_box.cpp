// Error message boxes through SDL, only with an X11 or Wayland display and outside headless runs.
#include "platform/message_box.h"

#include <SDL2/SDL.h>

#include <cstdlib>

namespace platform {
namespace {
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}
}  // namespace

bool HasInteractiveDisplay() {
  if (std::getenv(kHeadlessVariable) != nullptr || Set("CI")) return false;
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

bool ShowErrorMessageBox(const char* title, const char* text) {
  if (!HasInteractiveDisplay()) return false;
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
}
}  // namespace platform
