// The top-level X window of a child process, found by its _NET_WM_PID property, for the tools that act on a run's
// window through the X server.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace x11_tools {
// A window may go away between listing it and reading it; such a request fails and the caller goes on.
inline int IgnoreError(Display*, XErrorEvent*) { return 0; }

inline bool HasPid(Display* display, Window window, Atom pidAtom, unsigned long pid) {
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

inline bool Viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// The first viewable top-level window of the process, or None.
inline Window FindWindow(Display* display, Atom pidAtom, unsigned long pid) {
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

inline bool ProcessRuns(unsigned long pid) { return kill(static_cast<pid_t>(pid), 0) == 0; }

// Waits up to `timeout` for the process's window; None when it did not appear or the process ended first.
inline Window WaitForWindow(Display* display, unsigned long pid, std::chrono::seconds timeout) {
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Window window = None;
  while (window == None && std::chrono::steady_clock::now() < deadline && ProcessRuns(pid)) {
    window = FindWindow(display, pidAtom, pid);
    if (window == None) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return window;
}

// Opens the display and waits up to `timeout` for the process's viewable window. On failure prints why, after the
// tool's name, and returns None with no display left open.
inline Window OpenProcessWindow(const char* tool, unsigned long pid, std::chrono::seconds timeout, Display** display) {
  *display = XOpenDisplay(nullptr);
  if (*display == nullptr) {
    std::fprintf(stderr, "%s: no X display\n", tool);
    return None;
  }
  XSetErrorHandler(IgnoreError);
  const Window window = WaitForWindow(*display, pid, timeout);
  if (window == None) {
    std::fprintf(stderr, "%s: process %lu showed no window\n", tool, pid);
    XCloseDisplay(*display);
    *display = nullptr;
  }
  return window;
}
}  // namespace x11_tools
