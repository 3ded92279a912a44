// Error message boxes through SDL, only with an X11 or Wayland display and outside headless runs.
#include "platform/message_box.h"

#include <SDL2/SDL.h>

#include <cstdlib>

#include "platform/display_session.h"

namespace platform {
bool HasInteractiveDisplay() {
  const char* ci = std::getenv("CI");
  if (std::getenv(kHeadlessVariable) != nullptr || (ci != nullptr && ci[0] != '\0')) return false;
  return DisplayAvailable();
}

bool ShowErrorMessageBox(const char* title, const char* text) {
  if (!HasInteractiveDisplay()) return false;
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
}
}  // namespace platform
