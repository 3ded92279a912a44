// The audio polls at the pump points and the per-thread elapsed time they report.
#include "hle/audio/audio_poll.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "hle/audio/ai_dma.h"
#include "hle/audio/music_attenuation.h"
#include "hle/os/guest_clock.h"
#include "hle/os/interrupts.h"

namespace AiHle {
// Each call measures from the thread's last call and moves that mark to now, even when the result
// is capped, so time beyond the cap is not carried over. A step back of under a microsecond
// divides to 0.
uint32_t ConsumeAudioPollDeltaMicros() {
  thread_local std::optional<GuestClock::TimePoint> lastPoll;
  const GuestClock::TimePoint now = GuestClock::SchedulingNow();
  if (!lastPoll) lastPoll = now;
  const int64_t deltaNs = (now - *lastPoll).count();
  lastPoll = now;
  if (deltaNs <= -1000) return 0;
  return static_cast<uint32_t>(std::min<int64_t>(deltaNs / 1000, kMaxPollMicros));
}
}  // namespace AiHle

extern "C" {
void Audio_HLE_Poll(CpuContext* ctx) {
  MusicAttenuation::TickGuest();
  Audio_HLE_Tick(ctx, AiHle::ConsumeAudioPollDeltaMicros());
}

void Audio_HLE_PollDeferred() {
  // The delta is taken inside the callback, so a poll that does not run leaves the elapsed time
  // unconsumed.
  RunDeferredGuestCallbacks([](CpuContext* ctx) { Audio_HLE_Tick(ctx, AiHle::ConsumeAudioPollDeltaMicros()); });
}
}
