// x11_window_key <key> <pid>: waits until the process <pid> has a viewable window on the X display, then sends that
// window a press and a release of the key (an X keysym name such as F10) through the X server. The events go to
// that window alone, so runs that share one virtual display do not see each other's keys.
// Exit 0 once sent, 1 when the window did not appear within 60 seconds or the process ended first.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "x11_process_window.h"

namespace {
constexpr std::chrono::seconds kWindowWait{60};

void SendKey(Display* display, Window window, KeyCode code, int type) {
  XEvent event{};
  event.xkey.type = type;
  event.xkey.display = display;
  event.xkey.window = window;
  event.xkey.root = DefaultRootWindow(display);
  event.xkey.subwindow = None;
  event.xkey.time = CurrentTime;
  event.xkey.same_screen = True;
  event.xkey.keycode = code;
  XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: x11_window_key <key> <pid>\n");
    return 2;
  }
  const KeySym key = XStringToKeysym(argv[1]);
  const unsigned long pid = std::strtoul(argv[2], nullptr, 10);
  if (key == NoSymbol) {
    std::fprintf(stderr, "x11_window_key: unknown key '%s'\n", argv[1]);
    return 1;
  }
  Display* display = nullptr;
  const Window window = x11_tools::OpenProcessWindow("x11_window_key", pid, kWindowWait, &display);
  if (window == None) return 1;
  const KeyCode code = XKeysymToKeycode(display, key);
  SendKey(display, window, code, KeyPress);
  SendKey(display, window, code, KeyRelease);
  XSync(display, False);
  XCloseDisplay(display);
  std::printf("x11_window_key: sent %s to window 0x%lx of process %lu\n", argv[1], window, pid);
  return 0;
}
