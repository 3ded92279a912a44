// The labelled separator of the overlay's menus.
#include "hle/overlay/separator_text.h"

#include <imgui.h>

namespace settings_overlay {
void SeparatorText(const char* label) {
  ImGui::Spacing();
  ImGui::TextUnformatted(label);
  ImGui::Separator();
}
}  // namespace settings_overlay
