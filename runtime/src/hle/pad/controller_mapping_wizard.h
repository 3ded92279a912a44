// The controller mapping wizard: builds an SDL gamepad mapping for a device by asking for each control in turn,
// applies it at once and keeps it in "gamecontrollerdb.txt" in the user-data directory. Main thread only.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace controller_mapping_wizard {
enum class StepKind : uint8_t { Button, Trigger, Stick };
struct Step {
  const char* key;  // the SDL mapping key
  const char* prompt;
  StepKind kind;
};
inline constexpr uint32_t kStepCount = 16;
extern const std::array<Step, kStepCount> kSteps;

using Clock = std::chrono::steady_clock;

// The overlay's entry points; drawing needs an open ImGui frame.
void LoadPersistedMappings();
void DrawSetupList();
void HandleSdlEvent(const SDL_Event& event);
void Draw();
bool IsActive();

// Applies every stored line of a mapping file; the count applied.
uint32_t LoadMappingFile(const std::filesystem::path& path);
// Replaces the line of the same GUID in the file (or adds it); false when the file cannot be rewritten.
bool StoreMappingLine(const std::filesystem::path& path, const std::string& line);

// The wizard's steps, as the window drives them.
// Stops any running wizard and starts one for the joystick; false with the reason logged when it cannot be opened.
bool Start(SDL_JoystickID id);
void Stop();
void Skip();
void Back();
// Builds, applies and stores the mapping; true when the wizard finished.
bool Save();
uint32_t CurrentStep();  // 0 to 16
std::optional<std::string> BindingAt(uint32_t step);
uint32_t CapturedCount();
const std::string& DeviceName();
const std::string& Message();
// The mapping line of what was captured.
std::string MappingLine();

// The clock of the input pause after each step change; the steady clock unless a test installed another.
class ScopedClock {
 public:
  explicit ScopedClock(Clock::time_point (*now)());
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock::time_point (*previous_)();
};
}  // namespace controller_mapping_wizard
