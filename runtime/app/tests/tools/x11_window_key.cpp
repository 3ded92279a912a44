// x11_window_key <key> <pid>: waits until the process <pid> has a viewable window on the X display, then sends that
// window a press and a release of the key (an X keysym name such as F10) through the X server. The events go to
// that window alone, so runs that share one virtual display do not see each other's keys.
// Exit 0 once sent, 1 when the window did not appear within 30 seconds or the process ended first.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {
constexpr std::chrono::seconds kWindowWait{60};

// A window may go away between listing it and reading it; such a request fails and the search goes on.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

bool HasPid(Display* display, Window window, Atom pidAtom, unsigned long pid) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool read = XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                       &after, &data) == Success;
  const bool match = read && type == XA_CARDINAL && format == 32 && count == 1 &&
                     *reinterpret_cast<unsigned long*>(data) == pid;
  if (data != nullptr) XFree(data);
  return match;
}

bool Viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// The first viewable top-level window of the process, or None.
Window FindWindow(Display* display, Atom pidAtom, unsigned long pid) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return None;
  Window found = None;
  for (unsigned int i = 0; i < count && found == None; ++i) {
    if (HasPid(display, children[i], pidAtom, pid) && Viewable(display, children[i])) found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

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
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || key == NoSymbol) {
    std::fprintf(stderr, "x11_window_key: no X display or unknown key '%s'\n", argv[1]);
    return 1;
  }
  XSetErrorHandler(IgnoreError);
  const KeyCode code = XKeysymToKeycode(display, key);
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const auto deadline = std::chrono::steady_clock::now() + kWindowWait;
  Window window = None;
  while (window == None && std::chrono::steady_clock::now() < deadline && kill(static_cast<pid_t>(pid), 0) == 0) {
    window = FindWindow(display, pidAtom, pid);
    if (window == None) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (window == None) {
    std::fprintf(stderr, "x11_window_key: process %lu showed no window\n", pid);
    XCloseDisplay(display);
    return 1;
  }
  SendKey(display, window, code, KeyPress);
  SendKey(display, window, code, KeyRelease);
  XSync(display, False);
  XCloseDisplay(display);
  std::printf("x11_window_key: sent %s to window 0x%lx of process %lu\n", argv[1], window, pid);
  return 0;
}
