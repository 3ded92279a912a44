// The VI state shared by the retrace and pacing code and the VI API replacements, and its guest mirror.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "hle/os/guest_clock.h"

namespace ViHle {
inline constexpr uint32_t kTvFormatPal = 1;
inline constexpr int64_t kNtscPeriodUs = 16666;
inline constexpr int64_t kPalPeriodUs = 20000;
// The guest thread queue of threads waiting for a retrace.
inline constexpr uint32_t kRetraceQueue = 0x806F48B0;
// Set by the game's framework; the post-retrace callback runs only while it is non-zero.
inline constexpr uint32_t kFrameworkReadyWord = 0x806F5078;
// The game VI library's frame-buffer words, read by VIFlush when no frame buffer was named.
inline constexpr uint32_t kGuestNextXfbWord = 0x806F4890;
inline constexpr uint32_t kGuestXfbShadowWord = 0x80717EC8;

constexpr int64_t PeriodUsForTvFormat(uint32_t tvFormat) {
  return tvFormat == kTvFormatPal ? kPalPeriodUs : kNtscPeriodUs;
}

struct ViState {
  bool initialized = false;
  uint32_t tvFormat = 0;
  uint32_t currentXfb = 0;  // shown from the next retrace on
  uint32_t shownXfb = 0;    // shown by the last retrace
  uint32_t retraceCount = 0;
  bool black = false;
  uint32_t preRetraceCallback = 0;
  uint32_t postRetraceCallback = 0;
  uint32_t displayWidth = 640;
  uint32_t displayHeight = 480;
  uint32_t displayXOrigin = 0;
  uint32_t displayYOrigin = 0;
  uint32_t fbWidth = 640;
  uint32_t fbHeight = 480;
  uint8_t field = 0;
  GuestClock::TimePoint lastRetrace{};  // scheduling time at which the last retrace was due
  int64_t periodUs = kNtscPeriodUs;
  bool xfbReady = false;  // the game finished an XFB since the last present
  uint32_t readyXfb = 0;
  uint32_t nextXfb = 0;  // named by the game for the next flush
  // Staged by the VI API, applied at the first retrace after the next flush.
  bool pendingBlack = false;
  uint32_t pendingTvFormat = 0;
  uint32_t pendingDisplayWidth = 640;
  uint32_t pendingDisplayHeight = 480;
  uint32_t pendingDisplayXOrigin = 0;
  uint32_t pendingDisplayYOrigin = 0;
  uint32_t pendingFbWidth = 640;
  uint32_t pendingFbHeight = 480;
  int64_t pendingPeriodUs = kNtscPeriodUs;
  bool flushPending = false;

  std::chrono::nanoseconds Period() const { return std::chrono::microseconds(periodUs); }
  GuestClock::TimePoint NextDue() const { return lastRetrace + Period(); }
};

// Retrace and present nesting guards and the pacing record of the present step.
extern std::atomic<bool> s_inAdvanceRetrace;
extern std::atomic<bool> s_retraceOwed;  // asked for while one was produced: follows it at once
extern std::atomic<bool> s_presentSequenceActive;
extern uint32_t s_lastPacedRetraceCount;  // 0xFFFFFFFF before the first paced present
extern int64_t s_lastPresentAnchorNanos;  // host steady-clock ns; 0 = none

// First use by the game restarts the schedule at that moment. Caller holds g_viMutex.
void InitializeLocked();
// Mirrors the state into the game VI library's variables; a guest fault stops the mirror and is logged.
// Caller holds g_viMutex.
void WriteGuestStateLocked();
// Back to the state of process start, the schedule anchored at the active clock's now (tests start here).
void ResetViState();
}  // namespace ViHle

// Every field is read and written under g_viMutex, which is never held while guest code, a sleep or a renderer
// call runs.
extern ViHle::ViState g_vi;
extern std::mutex g_viMutex;
