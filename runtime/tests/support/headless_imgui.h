// A Dear ImGui context that draws without a renderer: a display size, no ini file and a built font atlas.
#pragma once

#include <imgui.h>

namespace test_support {
inline ImGuiContext* CreateHeadlessImGui(ImVec2 displaySize) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = displaySize;
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  return context;
}
}  // namespace test_support
