// Error dialogs through SDL, only when a person is at a display.
#include "tessera/platform/message_box.h"

#include <SDL2/SDL_messagebox.h>

#include <cstdlib>

namespace tessera::platform {
bool interactive_display() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool hasDisplay = (display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0');
  return hasDisplay && std::getenv("CI") == nullptr && std::getenv("BRACKENHOLD_HEADLESS") == nullptr;
}

void show_error_dialog(const char* title, const char* text) {
  if (!interactive_display()) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}
}  // namespace tessera::platform
