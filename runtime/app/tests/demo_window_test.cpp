// What the demo's window shows: its pixels read through the X server while the demo runs, and the surface presents
// the renderer counts, under the video settings a user picks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <regex>
#include <string>

#include "brackenhold_run.h"

namespace {
namespace fs = std::filesystem;
using namespace brackenhold_run;
using tessera::testing::CapturedImage;
using tessera::testing::Rgb;

// The copy scene of the demo's last ten frames: a red and a steel-blue square side by side, rows 180 to 299 of the
// game's 480 lines, meeting at the centre line; the small yellow square sits inside the blue one.
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kSteelBlue{0x40, 0x80, 0xC0};
constexpr double kGameLines = 480;
constexpr double kSquareTop = 180;
constexpr double kSquareRows = 120;
// The open overlay dims the scene by black at 70/255.
constexpr double kOverlayDim = 185.0 / 255.0;

struct Box {
  uint32_t left = std::numeric_limits<uint32_t>::max();
  uint32_t top = std::numeric_limits<uint32_t>::max();
  uint32_t right = 0;  // one past
  uint32_t bottom = 0;  // one past
  uint32_t pixels = 0;
  uint32_t Area() const { return pixels == 0 ? 0 : (right - left) * (bottom - top); }
};

// The pixels within 2 of the colour in every channel, and the box around them.
Box FindColour(const CapturedImage& image, Rgb colour) {
  Box box;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* bgra = image.bgra.data() + (size_t{y} * image.width + x) * 4;
      if (std::abs(bgra[2] - colour.r) > 2 || std::abs(bgra[1] - colour.g) > 2 || std::abs(bgra[0] - colour.b) > 2) {
        continue;
      }
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x + 1);
      box.bottom = std::max(box.bottom, y + 1);
      ++box.pixels;
    }
  }
  return box;
}

Rgb Scaled(Rgb colour, double factor) {
  const auto scale = [factor](int value) { return static_cast<int>(std::lround(value * factor)); };
  return {scale(colour.r), scale(colour.g), scale(colour.b)};
}

std::string Describe(const Box& box) {
  return std::to_string(box.pixels) + " pixels in " + std::to_string(box.left) + "," + std::to_string(box.top) + "-" +
         std::to_string(box.right) + "," + std::to_string(box.bottom);
}

// "" when the picture shows the copy scene's two squares where the frame maps onto the window (the game's lines
// onto the window's height, its centre line onto the window's), else what is wrong.
std::string CopySceneProblems(const CapturedImage& image, double dim) {
  const Box red = FindColour(image, Scaled(kRed, dim));
  const Box blue = FindColour(image, Scaled(kSteelBlue, dim));
  const std::string found = "red " + Describe(red) + ", blue " + Describe(blue);
  if (red.pixels == 0 || blue.pixels == 0) return "no squares: " + found;
  std::string problems;
  const auto expectNear = [&problems](const char* what, double value, double want, double tolerance) {
    if (std::abs(value - want) > tolerance) {
      problems += std::string(what) + " " + std::to_string(value) + ", want " + std::to_string(want) + "; ";
    }
  };
  const double scale = image.height / kGameLines;
  expectNear("red top", red.top, kSquareTop * scale, 2);
  expectNear("red rows", red.bottom - red.top, kSquareRows * scale, 2);
  expectNear("blue top", blue.top, red.top, 1);
  expectNear("blue rows", blue.bottom - blue.top, red.bottom - red.top, 1);
  expectNear("meeting line", blue.left, image.width / 2.0, 2);
  expectNear("red right edge", red.right, blue.left, 1);
  expectNear("widths", red.right - red.left, blue.right - blue.left, 2);
  // Solid: the red square whole, the blue one but for the small square inside it.
  expectNear("red fill", red.pixels, red.Area(), red.Area() * 0.02);
  expectNear("blue fill", blue.pixels, blue.Area(), blue.Area() * 0.1);
  return problems.empty() ? "" : problems + found;
}

std::optional<uint64_t> Number(const std::string& text, const std::regex& pattern, size_t group) {
  std::smatch match;
  if (!std::regex_search(text, match, pattern)) return std::nullopt;
  return std::stoull(match[group].str());
}

struct WindowCase {
  const char* name;
  std::string videoKeys;
  bool overlay;  // F10 pressed in the window as it appears
  uint64_t minimumPresents;
};

// The newest picture the grab wrote.
CapturedImage LastGrab(const fs::path& folder) {
  for (int index = 15; index >= 0; --index) {
    const fs::path path = folder / ("grab_" + std::string(index < 10 ? "0" : "") + std::to_string(index) + ".bmp");
    if (fs::exists(path)) return ReadCapture(path);
  }
  return {};
}

// Each run shows the demo's scenes in its window, its last picture the copy scene, with about one surface present
// per retrace of the demo's 60 frames (two with interpolation at 120 frames per second). The game thread of the
// widescreen run waits for the frame worker at frame begins no more often than the 4:3 one's: setting the viewport
// policy every frame no longer resizes, so frames keep overlapping with the worker.
TEST_F(BrackenholdRunTest, DemoWindowShowsItsScenesAtAboutOnePresentPerRetrace) {
  const std::regex presents(R"((\d+) surface presents, (\d+) worker waits at frame begins, (\d+) in all)");
  const std::regex grabs(R"(x11_window_grab: (\d+) distinct pictures, (\d+) not black)");
  const WindowCase cases[] = {
      {"default (widescreen)", "", false, 55},
      {"4:3", "widescreen = false\n", false, 55},
      {"force_16_9", "force_16_9 = true\n", false, 55},
      {"resolution_multiplier 2", "resolution_multiplier = 2\n", false, 55},
      {"frame_interpolation_fps 120", "frame_interpolation_fps = 120\n", false, 61},
      {"F10 overlay open", "", true, 55},
  };
  std::optional<uint64_t> widescreenWaits;
  std::optional<uint64_t> fourThreeWaits;
  for (size_t index = 0; index < std::size(cases); ++index) {
    const WindowCase& c = cases[index];
    SCOPED_TRACE(c.name);
    const fs::path folder = userData_ / ("window_" + std::to_string(index));
    fs::create_directories(folder);
    const std::string key = c.overlay ? std::string("'") + X11_WINDOW_KEY + "' F10 $child >/dev/null 2>&1 & " : "";
    const std::string grab = key + "'" + X11_WINDOW_GRAB + "' '" + folder.string() + "'";
    // Draws wait for their pipelines, so the last frames show their scene however fast the shaders compile.
    const ChildRun run = StartDemo("", CapturedVideoConfig(c.videoKeys), grab);
    if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::optional<uint64_t> presented = Number(run.output, presents, 1);
    const std::optional<uint64_t> beginWaits = Number(run.output, presents, 2);
    ASSERT_TRUE(presented && beginWaits) << run.output;
    EXPECT_GE(*presented, c.minimumPresents) << run.output;
    std::cout << "[ window   ] " << c.name << ": " << *presented << " surface presents, " << *beginWaits
              << " worker waits at frame begins, " << Number(run.output, presents, 3).value_or(0) << " in all\n";
    const std::optional<uint64_t> notBlack = Number(run.output, grabs, 2);
    ASSERT_TRUE(notBlack.has_value()) << run.output;
    EXPECT_GE(*notBlack, 30u) << "the window showed few of the frames\n" << run.output;
    const CapturedImage last = LastGrab(folder);
    ASSERT_GT(last.width, 0u) << run.output;
    EXPECT_EQ(CopySceneProblems(last, c.overlay ? kOverlayDim : 1.0), "") << run.output;
    if (c.overlay) {
      const uint32_t barRows = kMenuBarTextTop - kMenuBarTop;
      EXPECT_GE(CountPixels(last, kMenuBarTop, kMenuBarTextTop, 35, 37), barRows * (last.width - 4))
          << "the overlay's menu bar across the top";
    }
    if (index == 0) widescreenWaits = beginWaits;
    if (index == 1) fourThreeWaits = beginWaits;
  }
  ASSERT_TRUE(widescreenWaits && fourThreeWaits);
  EXPECT_LE(*widescreenWaits, *fourThreeWaits);
}
}  // namespace
