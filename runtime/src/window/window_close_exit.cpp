// Window close: the placement is saved, then the process ends at once with 0.
#include "window/window_close_exit.h"

#include <cstdio>
#include <cstdlib>

#include "window/window_placement.h"

void ExitForTesseraWindowClose() {
  try {
    WindowPlacementPersistence::Flush(true);
  } catch (...) {
    // The run ends with 0 all the same.
  }
  std::fflush(nullptr);
  std::_Exit(0);
}
