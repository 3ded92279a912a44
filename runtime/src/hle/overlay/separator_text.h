// A labelled separator: Dear ImGui 1.86 has no SeparatorText.
#pragma once

namespace settings_overlay {
void SeparatorText(const char* label);
}  // namespace settings_overlay
