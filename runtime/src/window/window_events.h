// The guest thread's handling of the renderer's window events.
#pragma once

#include <chrono>
#include <functional>

#include "tessera/core/tessera.h"

class WindowPlacement;

// What the event handling calls outside itself; tests give their own.
struct WindowEventHooks {
  std::function<TesseraDisplayMode()> displayMode;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void()> exitForWindowClose;  // does not return in the process
  std::function<void()> markAspectSurfacePending;
  std::function<void(const TesseraEvent* events)> handOn;  // the settings overlay
};

// Walks the array up to its kind-0 end: a close ends the run, moves and resizes in windowed mode are remembered
// and saved after the quiet period, a resize or display change asks for the aspect policy again. Then the same
// array goes to the settings overlay. A null array does nothing at all.
void ProcessWindowEvents(const TesseraEvent* events, WindowPlacement& placement, const WindowEventHooks& hooks);


// The process's handling, for every pump of tessera_update's events. Guest thread only.
void ProcessTesseraEvents(const TesseraEvent* events);
