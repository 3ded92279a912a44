// x11_window_close <pid>: waits until the process <pid> has a viewable window on the X display, then asks that
// window to close the way a window manager does, with a WM_DELETE_WINDOW client message sent through the X server.
// Exit 0 once sent, 1 when the window did not appear within 60 seconds or the process ended first.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include "x11_process_window.h"

namespace {
constexpr std::chrono::seconds kWindowWait{60};
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: x11_window_close <pid>\n");
    return 2;
  }
  const unsigned long pid = std::strtoul(argv[1], nullptr, 10);
  Display* display = nullptr;
  const Window window = x11_tools::OpenProcessWindow("x11_window_close", pid, kWindowWait, &display);
  if (window == None) return 1;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  std::printf("x11_window_close: asked window 0x%lx of process %lu to close\n", window, pid);
  return 0;
}
