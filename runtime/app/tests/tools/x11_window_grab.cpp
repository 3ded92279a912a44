// x11_window_grab <folder> <pid>: waits until the process <pid> has a viewable window on the X display, then reads
// the window's pixels with the X server's own image call, over and over, until the window or the process is gone.
// It prints how many distinct pictures it saw and how many of them were not all black, and writes the last 16
// distinct ones as <folder>/grab_00.bmp ... (oldest first; 32-bit, rows bottom-up, B G R A).
// The window is redirected off screen (Composite), so another window over it does not change what is read.
// Exit 0 once the window was read at least once, 1 otherwise.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "x11_process_window.h"

namespace {
constexpr std::chrono::seconds kWindowWait{30};
constexpr std::chrono::milliseconds kGrabSpacing{2};
constexpr size_t kKeptPictures = 16;

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bgra;  // top row first
};

// The window's pixels; empty when it cannot be read (gone, or not a 32-bit true-colour image).
Picture Grab(Display* display, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.width <= 0 || attributes.height <= 0) {
    return {};
  }
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  Picture picture;
  if (image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
      image->blue_mask == 0xFF && image->byte_order == LSBFirst) {
    picture.width = static_cast<uint32_t>(image->width);
    picture.height = static_cast<uint32_t>(image->height);
    picture.bgra.resize(size_t{picture.width} * picture.height * 4);
    for (uint32_t y = 0; y < picture.height; ++y) {
      const auto* row = reinterpret_cast<const uint8_t*>(image->data) + size_t{y} * image->bytes_per_line;
      uint8_t* out = picture.bgra.data() + size_t{y} * picture.width * 4;
      for (uint32_t x = 0; x < picture.width; ++x) {
        out[x * 4 + 0] = row[x * 4 + 0];
        out[x * 4 + 1] = row[x * 4 + 1];
        out[x * 4 + 2] = row[x * 4 + 2];
        out[x * 4 + 3] = 255;
      }
    }
  }
  XDestroyImage(image);
  return picture;
}

bool AllBlack(const Picture& picture) {
  for (size_t i = 0; i < picture.bgra.size(); i += 4) {
    if (picture.bgra[i] != 0 || picture.bgra[i + 1] != 0 || picture.bgra[i + 2] != 0) return false;
  }
  return true;
}

void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool WriteBmp(const std::string& path, const Picture& picture) {
  const uint32_t imageBytes = picture.width * picture.height * 4;
  std::string file = "BM";
  PutLe(file, imageBytes + 54, 4);
  PutLe(file, 0, 4);
  PutLe(file, 54, 4);
  PutLe(file, 40, 4);
  PutLe(file, picture.width, 4);
  PutLe(file, picture.height, 4);
  PutLe(file, 1, 2);
  PutLe(file, 32, 2);
  PutLe(file, 0, 4);
  PutLe(file, imageBytes, 4);
  PutLe(file, 2835, 4);
  PutLe(file, 2835, 4);
  PutLe(file, 0, 8);
  for (uint32_t row = picture.height; row-- > 0;) {
    const auto* from = reinterpret_cast<const char*>(picture.bgra.data()) + size_t{row} * picture.width * 4;
    file.append(from, size_t{picture.width} * 4);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: x11_window_grab <folder> <pid>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const unsigned long pid = std::strtoul(argv[2], nullptr, 10);
  Display* display = nullptr;
  const Window window = x11_tools::OpenProcessWindow("x11_window_grab", pid, kWindowWait, &display);
  if (window == None) return 1;
  int eventBase = 0;
  int errorBase = 0;
  if (XCompositeQueryExtension(display, &eventBase, &errorBase)) {
    XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
  }
  std::deque<Picture> kept;
  size_t lastHash = 0;
  uint32_t distinct = 0;
  uint32_t notBlack = 0;
  while (x11_tools::ProcessRuns(pid)) {
    Picture picture = Grab(display, window);
    if (picture.bgra.empty()) break;
    const size_t hash = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(picture.bgra.data()), picture.bgra.size()));
    if (distinct == 0 || hash != lastHash) {
      lastHash = hash;
      ++distinct;
      if (!AllBlack(picture)) ++notBlack;
      kept.push_back(std::move(picture));
      if (kept.size() > kKeptPictures) kept.pop_front();
    }
    std::this_thread::sleep_for(kGrabSpacing);
  }
  XCloseDisplay(display);
  for (size_t i = 0; i < kept.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "/grab_%02zu.bmp", i);
    if (!WriteBmp(folder + name, kept[i])) {
      std::fprintf(stderr, "x11_window_grab: cannot write %s%s\n", folder.c_str(), name);
      return 1;
    }
  }
  std::printf("x11_window_grab: %u distinct pictures, %u not black\n", distinct, notBlack);
  return distinct != 0 ? 0 : 1;
}
