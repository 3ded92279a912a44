// x11_window_place <width> <height> <x> <y> <pid>: waits until the process <pid> has a viewable window on the X
// display, then moves and resizes that window through the X server, the way a user drags its frame, and waits until
// the server reports the new geometry. Exit 0 once placed, 1 when the window did not appear within 60 seconds, the
// process ended first or the server kept another geometry.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include "x11_process_window.h"

namespace {
constexpr std::chrono::seconds kWindowWait{60};

bool HasGeometry(Display* display, Window window, int x, int y, unsigned width, unsigned height) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.x == x && attributes.y == y &&
         static_cast<unsigned>(attributes.width) == width && static_cast<unsigned>(attributes.height) == height;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: x11_window_place <width> <height> <x> <y> <pid>\n");
    return 2;
  }
  const unsigned width = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  const unsigned height = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  const int x = static_cast<int>(std::strtol(argv[3], nullptr, 10));
  const int y = static_cast<int>(std::strtol(argv[4], nullptr, 10));
  const unsigned long pid = std::strtoul(argv[5], nullptr, 10);
  Display* display = nullptr;
  const Window window = x11_tools::OpenProcessWindow("x11_window_place", pid, kWindowWait, &display);
  if (window == None) return 1;
  XMoveResizeWindow(display, window, x, y, width, height);
  XSync(display, False);
  const bool placed = HasGeometry(display, window, x, y, width, height);
  XCloseDisplay(display);
  if (!placed) {
    std::fprintf(stderr, "x11_window_place: window 0x%lx of process %lu kept another geometry\n", window, pid);
    return 1;
  }
  std::printf("x11_window_place: placed window 0x%lx of process %lu at %d,%d, %ux%u\n", window, pid, x, y, width,
              height);
  return 0;
}
