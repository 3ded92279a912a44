// Fatal messages shown to an interactive user; never shown headless (tests, CI).
#pragma once

namespace tessera::platform {
// Whether a person can answer a dialog: a display, and not a headless run.
bool interactive_display();
// Error icon, modal; does nothing when interactive_display() is false.
void show_error_dialog(const char* title, const char* text);
}  // namespace tessera::platform
