// Error message boxes for the user, never shown where nobody can close them.
#pragma once

namespace platform {
// Set (to anything) for runs where nobody answers a dialog: tests and scripted runs. CI counts too.
inline constexpr const char* kHeadlessVariable = "BRACKENHOLD_HEADLESS";

// A display is there and the run is not headless.
bool HasInteractiveDisplay();

// Shows a modal error box with an OK button when HasInteractiveDisplay(); returns once it is closed.
// False when nothing was shown. Callers write the same text to standard error themselves.
bool ShowErrorMessageBox(const char* title, const char* text);
}  // namespace platform
