// The expression fields of the edited port, their errors and active marks, and the emulator import button.
#include "hle/overlay/expression_settings.h"

#include <imgui.h>

#include "hle/overlay/controller_page.h"
#include "hle/overlay/separator_text.h"

namespace settings_overlay {
namespace {
// Draws one text field for each control of the edited pad port. ReloadBuffers copies the bindings'
// expressions into the editor's buffers when the port differs from the loaded one or a reload was
// requested, and Enter sends a field back through SetExpression. Between those two moments the
// typed text lives in the buffers alone, so switching the port drops whatever was not entered.
constexpr int kFirstControlId = 2000;
const ImVec4 kActiveColour(0.4f, 0.9f, 0.4f, 1.0f);
const ImVec4 kErrorColour(1.0f, 0.65f, 0.3f, 1.0f);

// The field's text grows with what is typed.
int ExpressionResizeCallback(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag != ImGuiInputTextFlags_CallbackResize) return 0;
  auto* buffer = static_cast<std::string*>(data->UserData);
  buffer->resize(static_cast<size_t>(data->BufTextLen));
  // The resize can move the string's storage, so ImGui needs the new pointer or it would go on
  // writing to the old one.
  data->Buf = buffer->data();
  return 0;
}

// All empty for a port the bindings do not have.
void ReloadBuffers(ExpressionEditor& editor, int32_t port) {
  for (uint32_t control = 0; control < InputBindings::kControlCount; ++control) {
    editor.buffers[control] = InputBindings::GetExpression(static_cast<uint32_t>(port), control);
    editor.errors[control].clear();
  }
  editor.loadedPort = port;
  editor.reloadBuffers = false;
}

void DrawImport(ExpressionEditor& editor, uint32_t port) {
  if (ImGui::Button("Import from Dolphin")) {
    std::string status;
    std::string error;
    // Ports count from 0 here and Dolphin's pads from 1, so port 0 reads [GCPad1]. A negative
    // result means failure.
    if (InputBindings::ImportDolphinConfig(InputBindings::DefaultDolphinConfigPath(), port + 1, port, status,
                                           error) >= 0) {
      editor.importStatus = status;
      for (std::string& text : editor.errors) text.clear();
      // This frame's reload check has already run, so the imported text appears on the next frame.
      editor.reloadBuffers = true;
    } else {
      editor.importStatus = error;
    }
  }
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip(
        "Reads [GCPad%u] from $XDG_CONFIG_HOME/dolphin-emu/GCPadNew.ini (~/.config when unset),\nor GCPadNew.ini "
        "next to the executable.",
        port + 1);
  }
  if (!editor.importStatus.empty()) ImGui::TextDisabled("%s", editor.importStatus.c_str());
}

void DrawExpressionRow(ExpressionEditor& editor, uint32_t port, uint32_t control) {
  std::string& buffer = editor.buffers[control];
  // The control's number makes the ID unique, whatever its label is.
  ImGui::PushID(kFirstControlId + static_cast<int>(control));
  ImGui::SetNextItemWidth(300.0f);
  // The capacity passed includes the terminating null, hence size() + 1; longer text goes through
  // the resize callback.
  if (ImGui::InputText(InputBindings::kControls[control].label, buffer.data(), buffer.size() + 1,
                       ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackResize,
                       ExpressionResizeCallback, &buffer)) {
    std::string error;
    if (InputBindings::SetExpression(port, control, buffer, error)) {
      editor.errors[control].clear();
    } else {
      // Rejected text stays in its buffer beside the error, so the user can correct it and press
      // Enter again.
      editor.errors[control] = error;
    }
  }
  if (InputBindings::IsActive(port, control)) {
    ImGui::SameLine();
    ImGui::TextColored(kActiveColour, "active");
  }
  if (!editor.errors[control].empty()) ImGui::TextColored(kErrorColour, "%s", editor.errors[control].c_str());
  ImGui::PopID();
}
}  // namespace

ExpressionEditor& Expressions() {
  static ExpressionEditor editor;
  return editor;
}

void DrawExpressionSettings() {
  ExpressionEditor& editor = Expressions();
  SeparatorText("Expressions (Dolphin syntax)");
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440.0f);
  ImGui::TextDisabled(
      "Optional. An expression overrides nothing: its result is combined with the button mapping above. Operators "
      "! & | ^ and functions if, min, max, clamp, timer, toggle, hold, tap, pulse, smooth, deadzone behave as they "
      "do in Dolphin.");
  ImGui::PopTextWrapPos();
  if (g_controllerPort != editor.loadedPort || editor.reloadBuffers) {
    // This comes before the rows are drawn, so that they never show or submit another port's text.
    ReloadBuffers(editor, g_controllerPort);
  }
  const uint32_t port = static_cast<uint32_t>(g_controllerPort);
  DrawImport(editor, port);
  for (uint32_t control = 0; control < InputBindings::kControlCount; ++control) {
    DrawExpressionRow(editor, port, control);
  }
}
}  // namespace settings_overlay
