// Window events of the renderer: close, move, resize and display changes.
#include "window/window_events.h"

#include "window/window_placement.h"

// Turns one batch of events into placement updates, at most one aspect mark and one hand-over. A
// close returns at once, so nothing after it is flushed, marked or handed on. A resize outside
// windowed mode still marks the aspect but leaves the remembered size alone.
void ProcessWindowEvents(const TesseraEvent* events, WindowPlacement& placement, const WindowEventHooks& hooks) {
  if (events == nullptr) return;
  bool aspectChanged = false;
  for (const TesseraEvent* event = events; event->kind != TESSERA_NONE; ++event) {
    switch (event->kind) {
      case TESSERA_EXIT:
        hooks.exitForWindowClose();
        return;
      case TESSERA_WINDOW_MOVED:
        if (hooks.displayMode() == TESSERA_DISPLAY_WINDOWED) {
          placement.Moved(event->windowPos.x, event->windowPos.y, hooks.now());
        }
        break;
      case TESSERA_WINDOW_RESIZED:
        aspectChanged = true;
        if (hooks.displayMode() == TESSERA_DISPLAY_WINDOWED) {
          placement.Resized(event->windowSize.width, event->windowSize.height, hooks.now());
        }
        break;
      case TESSERA_DISPLAY_SCALE_CHANGED:
        aspectChanged = true;
        break;
      default:
        break;
    }
  }
  // Runs for a batch without moves too; otherwise a finished move would wait for the next one.
  placement.Flush(false, hooks.now());
  if (aspectChanged) hooks.markAspectSurfacePending();
  hooks.handOn(events);
}
