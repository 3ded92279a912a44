// The overlay's frame state: the top bar, the quit prompt, the cursor, the start-up screen and the rule that
// blocks game input, with the plain steps Draw and HandleEvents are made of. Main thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "tessera/frame/present_timing.h"

namespace settings_overlay {
using SteadyClock = std::chrono::steady_clock;

extern bool g_topBarVisible;
extern bool g_exitPromptOpen;
extern bool g_cursorHidden;
extern SteadyClock::time_point g_lastMouseActivity;
extern uint64_t g_presentedFrame;
extern std::atomic<bool> g_strapInputAccepted;
extern uint64_t g_startupDismissFrame;
extern bool g_bootShadersReady;
extern bool g_bootShaderNotice;
extern SteadyClock::time_point g_bootShaderWaitStart;  // the epoch while unset

inline constexpr int32_t kToggleScancode = 67;  // F10
inline constexpr int32_t kEscapeScancode = 41;
inline constexpr int32_t kBackspaceScancode = 42;
inline constexpr int32_t kDeleteScancode = 76;
inline constexpr uint32_t kBootShaderNoticeCount = 100;
inline constexpr std::chrono::seconds kBootShaderGiveUp{180};
inline constexpr std::chrono::seconds kCursorIdle{5};

// The overlay, the start-up screen, the quit prompt or a capture holds the controls.
bool InputBlockedNow();
// The pad API's block and the input bindings' flag follow InputBlockedNow.
void ApplyInputBlockRule();
// Escape: closes the quit prompt, else hides the overlay, else asks to quit; then the block rule.
void HandleEscape();
// F10: shows or hides the overlay; then the block rule.
void ToggleTopBar();
// The start-up screen's reset when the renderer is up: strap accepted, dismissal frame 0, shaders pending.
void ResetStartupState();
// One boot-shader step with the renderer's queued pipeline count.
void StepBootShaders(SteadyClock::time_point now, uint32_t queued);

std::string ShaderCompilationText(uint32_t queued);  // "%u shader%s compiling"
struct FpsLines {
  std::string fps;
  std::string motion;  // empty when the produced-frame rate keeps up
};
FpsLines FpsOverlayLines(const TesseraPresentTiming& timing);

// The quit prompt's "Exit": the orderly exit of the window close. Connected at start-up.
void InstallQuitAction(void (*quit)());
void RunQuitAction();
}  // namespace settings_overlay
