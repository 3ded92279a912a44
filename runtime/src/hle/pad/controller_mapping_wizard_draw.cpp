// The wizard's ImGui window and the list of devices that need a mapping.
#include <imgui.h>

#include <cstring>
#include <string>
#include <vector>

#include "hle/pad/controller_mapping_wizard.h"

namespace controller_mapping_wizard {
namespace {
// Draws the wizard's window and the list of devices it can be started for, both built afresh from
// current state on each call. A row's button in DrawSetupList calls Start; from then on Draw shows
// the current step or, once CurrentStep reaches kStepCount, the summary with Save. Nothing
// captured is kept here: the buttons call Skip, Back, Save and Stop, and the getters supply what
// is drawn.
constexpr float kWindowWidth = 420.0f;
constexpr float kPromptWrap = 400.0f;
constexpr float kListWrap = 380.0f;
const ImVec4 kMessageColour(1.0f, 0.65f, 0.3f, 1.0f);

struct SetupCandidate {
  SDL_JoystickID id;
  std::string name;
  // True for a gamepad whose mapping lacks a left stick axis, false for a device SDL has no
  // mapping for.
  bool mappingLacksStick;
};

std::vector<SetupCandidate> FindCandidates() {
  std::vector<SetupCandidate> candidates;
  for (int index = 0; index < SDL_NumJoysticks(); ++index) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    const char* name = SDL_JoystickNameForIndex(index);
    const std::string shown = name != nullptr ? name : "Unknown controller";
    if (!SDL_IsGameController(index)) {
      candidates.push_back({id, shown, false});
      continue;
    }
    SDL_GameController* gamepad = SDL_GameControllerFromInstanceID(id);
    // Only gamepads that are already open have their mapping examined; the others are left out of
    // the list. SDL allocates the string, so it has to go back through SDL_free.
    char* mapping = gamepad != nullptr ? SDL_GameControllerMappingForDeviceIndex(index) : nullptr;
    if (mapping == nullptr) continue;
    // One missing axis is enough. The search also matches half-axis keys such as "+leftx:".
    const bool lacksStick = std::strstr(mapping, "leftx:") == nullptr || std::strstr(mapping, "lefty:") == nullptr;
    SDL_free(mapping);
    // With fewer than two axes there is no stick to map, so such a device is not offered.
    if (lacksStick && SDL_JoystickNumAxes(SDL_GameControllerGetJoystick(gamepad)) >= 2) {
      candidates.push_back({id, shown, true});
    }
  }
  return candidates;
}

void DrawSteps() {
  // Must be below kStepCount, because it indexes kSteps; Draw checks this before calling.
  const uint32_t step = CurrentStep();
  ImGui::Text("Step %d of %d", static_cast<int>(step + 1), static_cast<int>(kStepCount));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kPromptWrap);
  ImGui::TextUnformatted(kSteps[step].prompt);
  ImGui::PopTextWrapPos();
  if (ImGui::Button("Skip")) Skip();
  ImGui::SameLine();
  // Taken before Back can change the step, so that BeginDisabled and EndDisabled stay paired.
  const bool first = step == 0;
  if (first) ImGui::BeginDisabled();
  if (ImGui::Button("Back")) Back();
  if (first) ImGui::EndDisabled();
}

// True when Save finished the wizard.
bool DrawSummary() {
  const uint32_t captured = CapturedCount();
  ImGui::Text("Captured %d of %d controls.", static_cast<int>(captured), static_cast<int>(kStepCount));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kPromptWrap);
  ImGui::TextDisabled("Save applies the mapping now and remembers it for future launches.");
  ImGui::PopTextWrapPos();
  bool saved = false;
  if (captured == 0) ImGui::BeginDisabled();
  if (ImGui::Button("Save")) saved = Save();
  if (captured == 0) ImGui::EndDisabled();
  // A failed Save falls through and keeps the summary open, with Back still available.
  if (saved) return true;
  ImGui::SameLine();
  if (ImGui::Button("Back")) Back();
  return false;
}
}  // namespace

void DrawSetupList() {
  const std::vector<SetupCandidate> candidates = FindCandidates();
  if (candidates.empty()) return;
  ImGui::Separator();
  ImGui::TextUnformatted("Unrecognized controllers");
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kListWrap);
  ImGui::TextDisabled("These devices have no usable gamepad mapping. Set one up by pressing each control when asked.");
  ImGui::PopTextWrapPos();
  for (const SetupCandidate& candidate : candidates) {
    // Rows share the same button labels, so the joystick id keeps their ImGui ids distinct.
    ImGui::PushID(candidate.id);
    ImGui::TextUnformatted(candidate.name.c_str());
    ImGui::SameLine();
    const bool pressed = ImGui::SmallButton(candidate.mappingLacksStick ? "Fix mapping" : "Set up");
    // IsItemHovered refers to the last item drawn, so this has to follow the button directly.
    if (candidate.mappingLacksStick && ImGui::IsItemHovered()) {
      ImGui::SetTooltip("SDL matched a mapping without an analog stick for this device");
    }
    if (pressed) Start(candidate.id);
    ImGui::PopID();
  }
}

void Draw() {
  if (!IsActive()) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(kWindowWidth, 0.0f), ImGuiCond_Appearing);
  bool open = true;
  const bool visible = ImGui::Begin("Controller setup", &open,
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  bool cancelled = false;
  bool saved = false;
  if (visible) {
    ImGui::TextUnformatted(DeviceName().c_str());
    ImGui::Separator();
    if (CurrentStep() < kStepCount) {
      DrawSteps();
    } else {
      saved = DrawSummary();
    }
    // After a finished Save there is no wizard left to cancel.
    if (!saved) {
      ImGui::SameLine();
      cancelled = ImGui::Button("Cancel");
      if (!Message().empty()) ImGui::TextColored(kMessageColour, "%s", Message().c_str());
    }
  }
  // ImGui requires End even when Begin returned false.
  ImGui::End();
  if ((cancelled || !open) && IsActive()) Stop();
}
}  // namespace controller_mapping_wizard
