// Window close: the input tape is finished, the controllers released, the placement and every waiting setting
// saved, the transcript drained, then the process ends at once with 0.
#include "window/window_close_exit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "config/settings_write_back.h"
#include "diagnostics/process_transcript.h"
#include "hle/netplay/input_tape.h"
#include "hle/overlay/settings_overlay.h"
#include "window/window_placement.h"

namespace {
// What the pumps still hold is a pipe's worth at most; a child that inherited the pipes must not hold the exit up.
constexpr std::chrono::milliseconds kTranscriptDrainBound{1000};

// The last lines are still in the transcript's pipes: they reach the console and console.log, the end marker
// follows, and only then does the process end.
[[noreturn]] void ExitNow(int code) {
  std::fflush(nullptr);
  ShutdownProcessTranscriptWithin(kTranscriptDrainBound);
  std::fflush(nullptr);
  std::_Exit(code);
}
}  // namespace

void ExitForTesseraWindowClose() {
  if (!Quenbrisk::Netplay::InputTape::FinishForExit()) ExitNow(1);
  settings_overlay::ReleaseControllers();
  try {
    WindowPlacementPersistence::Flush(true);
  } catch (...) {
    // The run ends with 0 all the same.
  }
  RuntimeConfigFile::FlushSettings();
  ExitNow(0);
}
