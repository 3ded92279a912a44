// The VI state record, its first-use initialisation and its mirror in the game VI library's variables.
#include "hle/vi/vi_state.h"

#include "memory/access_violation.h"
#include "memory/memory.h"

// Holds the one VI record, its mutex and the retrace guards, and copies the record into guest
// memory. The first InitializeLocked call marks the record as in use, derives the period and
// restarts the schedule; later calls return at once. ResetViState restores the starting values.
ViHle::ViState g_vi = [] {
  ViHle::ViState state;
  state.lastRetrace = GuestClock::SchedulingNow();
  return state;
}();
std::mutex g_viMutex;

namespace ViHle {
std::atomic<bool> s_inAdvanceRetrace{false};
std::atomic<bool> s_retraceOwed{false};
std::atomic<bool> s_presentSequenceActive{false};
uint32_t s_lastPacedRetraceCount = 0xFFFFFFFF;
int64_t s_lastPresentAnchorNanos = 0;

void InitializeLocked() {
  if (g_vi.initialized) return;
  g_vi.initialized = true;
  g_vi.periodUs = PeriodUsForTvFormat(g_vi.tvFormat);
  // Retraces are counted from this anchor. With the one from process start, the time before the
  // first VI call would count as overdue retraces.
  g_vi.lastRetrace = GuestClock::SchedulingNow();
  WriteGuestStateLocked();
}

void WriteGuestStateLocked() {
  try {
    Memory::Write8(0x806F4828, 1);
    Memory::Write8(0x806F4834, 1);
    Memory::Write32(0x806F4898, g_vi.tvFormat);
    Memory::Write16(0x80717E9C, static_cast<uint16_t>(g_vi.displayWidth));
    Memory::Write16(0x80717E9E, static_cast<uint16_t>(g_vi.displayHeight));
    Memory::Write16(0x80717EAA, static_cast<uint16_t>(g_vi.fbWidth));
    Memory::Write16(0x80717EB4, static_cast<uint16_t>(g_vi.fbHeight));
    Memory::Write32(0x806F48D4, g_vi.retraceCount);
    Memory::Write32(0x806F48A8, g_vi.preRetraceCallback);
    Memory::Write32(0x806F48A4, g_vi.postRetraceCallback);
    Memory::Write32(kGuestNextXfbWord, g_vi.nextXfb);
    Memory::Write32(kGuestXfbShadowWord, g_vi.nextXfb);
  } catch (const Memory::AccessViolation& error) {
    LogMemoryError("vi", "WriteGuestStateLocked", error);
  }
}

void ResetViState() {
  std::lock_guard lock(g_viMutex);
  // Clears initialized as well, so the next InitializeLocked starts over. The mutex lies outside
  // the record and can stay held during the assignment. Guest memory keeps its old values until
  // the next mirror.
  g_vi = ViState{};
  g_vi.lastRetrace = GuestClock::SchedulingNow();
  s_inAdvanceRetrace = false;
  s_retraceOwed = false;
  s_presentSequenceActive = false;
  s_lastPacedRetraceCount = 0xFFFFFFFF;
  s_lastPresentAnchorNanos = 0;
}
}  // namespace ViHle
