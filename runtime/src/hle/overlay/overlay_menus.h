// The resolution, "Graphics" and audio menus of the overlay's menu bar.
#pragma once

namespace settings_overlay {
void DrawResolutionMenu();
void DrawGraphicsMenu();
void DrawAudioMenu();
// The contents of "Graphics" and of the audio menu, inside whatever window is current.
void DrawGraphicsSettings();
void DrawAudioSettings();
// "Audio: Muted" or "Audio: 80%", with the identity that keeps the menu open while the label changes.
const char* AudioMenuLabel();
}  // namespace settings_overlay
