// Window close: the input tape is finished, the controllers released, the placement saved, then the process ends
// at once with 0.
#include "window/window_close_exit.h"

#include <cstdio>
#include <cstdlib>

#include "hle/netplay/input_tape.h"
#include "hle/overlay/settings_overlay.h"
#include "window/window_placement.h"

void ExitForTesseraWindowClose() {
  Quenbrisk::Netplay::InputTape::FinishForExit();
  settings_overlay::ReleaseControllers();
  try {
    WindowPlacementPersistence::Flush(true);
  } catch (...) {
    // The run ends with 0 all the same.
  }
  std::fflush(nullptr);
  std::_Exit(0);
}
