// The renderer start's settings from the configuration, its report lines and its log sink.
#include "startup/renderer_start.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "config/runtime_user_config.h"
#include "support/death_test_style.h"

namespace {
using ::testing::HasSubstr;

// Checks the renderer's start from configuration to log output. VideoSettingsFrom turns a
// RuntimeUserConfig into window size, scale and switches, and BackendFromName turns the configured
// name into a backend. The report functions are then compared with complete expected lines, built
// from values set by hand, so they do not depend on the settings tests. The last tests send
// messages to the log callback and read back stderr, with the fatal level run in a child process.
struct WindowCase {
  const char* name;
  RuntimeUserConfig config;
  uint32_t width;
  uint32_t height;
};

// Each side is settled on its own: a configured width of 1280 keeps the default height of 480, and
// a configured height of 720 keeps the default width. Forcing 16:9 gives 854 even with widescreen
// off.
TEST(RendererSettings, WindowIs854WideForWidescreenAnd640OtherwiseUnlessConfigured) {
  RuntimeUserConfig narrow;
  narrow.widescreen = false;
  RuntimeUserConfig forced = narrow;
  forced.force_16_9 = true;
  RuntimeUserConfig sized = narrow;
  sized.window_width = 1280;
  // Built from a fresh configuration rather than from narrow, so widescreen keeps its default and
  // the width stays 854.
  RuntimeUserConfig tall;
  tall.window_height = 720;
  const WindowCase cases[] = {
      {"no keys", {}, 854, 480},
      {"widescreen off", narrow, 640, 480},
      {"16:9 forced over widescreen off", forced, 854, 480},
      {"width given alone", sized, 1280, 480},
      {"height given alone", tall, 854, 720},
  };
  for (const WindowCase& c : cases) {
    const VideoSettings settings = VideoSettingsFrom(c.config);
    EXPECT_EQ(settings.windowWidth, c.width) << c.name;
    EXPECT_EQ(settings.windowHeight, c.height) << c.name;
  }
}

// One side that is too large discards both. The tall case asks for 1280x16385 and starts at
// 640x480, although 1280 alone would be fine; 640 rather than 854 because widescreen is off there.
TEST(RendererSettings, AWindowSizeNoWindowCanHaveNamesItsSettingAndStartsAtTheDefault) {
  RuntimeUserConfig wide;
  wide.window_width = 100000;
  RuntimeUserConfig tall;
  tall.widescreen = false;
  tall.window_width = 1280;
  tall.window_height = 16385;
  RuntimeUserConfig largest;
  // 16384 is the limit itself and is still accepted, without a warning.
  largest.window_width = 16384;
  largest.window_height = 16384;
  const struct {
    WindowCase window;
    const char* warning;
  } cases[] = {
      {{"width 100000", wide, 854, 480},
       "[video] window_width = 100000 is larger than a window can be (at most 16384); the window starts at its "
       "default size 854x480"},
      {{"height 16385", tall, 640, 480},
       "[video] window_height = 16385 is larger than a window can be (at most 16384); the window starts at its "
       "default size 640x480"},
      {{"16384 on both sides", largest, 16384, 16384}, ""},
  };
  for (const auto& c : cases) {
    const VideoSettings settings = VideoSettingsFrom(c.window.config);
    EXPECT_EQ(settings.windowWidth, c.window.width) << c.window.name;
    EXPECT_EQ(settings.windowHeight, c.window.height) << c.window.name;
    // The warning is compared even when none is expected, so an accepted size must leave it empty.
    EXPECT_EQ(settings.windowSizeWarning, c.warning) << c.window.name;
  }
}

TEST(RendererSettings, DefaultsOfAnEmptyConfigurationAndTheClamps) {
  const VideoSettings defaults = VideoSettingsFrom({});
  EXPECT_TRUE(defaults.widescreen);
  EXPECT_FALSE(defaults.force169);
  EXPECT_TRUE(defaults.disableCopyFilter);
  EXPECT_FALSE(defaults.textureReplacements);
  EXPECT_FALSE(defaults.textureDumps);
  EXPECT_EQ(defaults.resolutionMultiplier, 1.0f);
  EXPECT_EQ(defaults.graphicsApi, "auto");
  EXPECT_TRUE(defaults.wiiRemotes);

  RuntimeUserConfig config;
  // A negative multiplier is raised to 0, while 2.5 further down passes through unchanged.
  config.resolution_multiplier = -2.5f;
  config.texture_dumps = true;
  config.disable_copy_filter = false;
  const VideoSettings clamped = VideoSettingsFrom(config);
  EXPECT_EQ(clamped.resolutionMultiplier, 0.0f);
  EXPECT_FALSE(clamped.textureDumps) << "dumps need texture replacements";
  EXPECT_FALSE(clamped.disableCopyFilter);
  // The same configuration with replacements switched on now lets the dump request through, which
  // shows that the earlier refusal came from the missing replacements alone.
  config.texture_replacements = true;
  config.resolution_multiplier = 2.5f;
  EXPECT_TRUE(VideoSettingsFrom(config).textureDumps);
  EXPECT_EQ(VideoSettingsFrom(config).resolutionMultiplier, 2.5f);
}

// Case counts, and a name that is not recognized selects the automatic choice instead of failing:
// "D3D12" and "metal" both give AUTO.
TEST(RendererSettings, BackendNamesMatchExactly) {
  EXPECT_EQ(BackendFromName("auto"), TESSERA_BACKEND_AUTO);
  EXPECT_EQ(BackendFromName("d3d12"), TESSERA_BACKEND_D3D12);
  EXPECT_EQ(BackendFromName("vulkan"), TESSERA_BACKEND_VULKAN);
  EXPECT_EQ(BackendFromName("D3D12"), TESSERA_BACKEND_AUTO);
  EXPECT_EQ(BackendFromName("metal"), TESSERA_BACKEND_AUTO);
}

// The requested name is kept beside the backend because the two can differ: "D3D12" as text goes
// with AUTO as the request.
struct BackendCase {
  TesseraBackend requested;
  const char* requestedName;
  TesseraBackend used;
  const char* line;
};

// The fallback sentence appears when a specific backend was requested and another is in use. With
// AUTO any result is an ordinary one, so the short line is expected. WEBGPU and NULL have no name
// of their own in these lines and are printed as "unknown".
TEST(RendererReports, BackendLineNamesTheFallBack) {
  const BackendCase cases[] = {
      {TESSERA_BACKEND_AUTO, "auto", TESSERA_BACKEND_VULKAN, "graphics backend: vulkan"},
      {TESSERA_BACKEND_AUTO, "D3D12", TESSERA_BACKEND_VULKAN, "graphics backend: vulkan"},
      {TESSERA_BACKEND_VULKAN, "vulkan", TESSERA_BACKEND_VULKAN, "graphics backend: vulkan"},
      {TESSERA_BACKEND_VULKAN, "vulkan", TESSERA_BACKEND_D3D12,
       "graphics_api=\"vulkan\" is not available on this system; tessera fell back to \"d3d12\". See the "
       "[tessera::gpu] lines above for the reason."},
      {TESSERA_BACKEND_D3D12, "d3d12", TESSERA_BACKEND_WEBGPU,
       "graphics_api=\"d3d12\" is not available on this system; tessera fell back to \"unknown\". See the "
       "[tessera::gpu] lines above for the reason."},
      {TESSERA_BACKEND_AUTO, "auto", TESSERA_BACKEND_NULL, "graphics backend: unknown"},
  };
  for (const BackendCase& c : cases) EXPECT_EQ(BackendReport(c.requested, c.requestedName, c.used), c.line);
}

// The scale is given as a number and expected in its shortest form: 1.0 appears as 1, and 1.5 as
// 1.5.
struct VideoLineCase {
  bool widescreen;
  bool force169;
  float scale;
  const char* line;
};

// Forcing 16:9 wins over widescreen being off: the last row reports widescreen=false, yet
// SCGetAspectRatio=1 and a 16:9 picture. With both off the picture is fitted to 4:3.
TEST(RendererReports, VideoConfigurationLine) {
  const VideoLineCase cases[] = {
      {true, false, 1.0f,
       "[runtime-config] video.widescreen=true force_16_9=false SCGetAspectRatio=1 resolutionMultiplier=1 "
       "window=854x480 native=640x528 viewportPolicy=stretch presentAspect=surface (dynamic EGG canvas)"},
      {false, false, 1.5f,
       "[runtime-config] video.widescreen=false force_16_9=false SCGetAspectRatio=0 resolutionMultiplier=1.5 "
       "window=854x480 native=640x528 viewportPolicy=fit presentAspect=4:3"},
      {false, true, 0.0f,
       "[runtime-config] video.widescreen=false force_16_9=true SCGetAspectRatio=1 resolutionMultiplier=0 "
       "window=854x480 native=640x528 viewportPolicy=16:9 presentAspect=16:9"},
  };
  for (const VideoLineCase& c : cases) {
    RendererStart start{};
    // The window size is the same in each row, even the 4:3 one, so the line must take it from
    // here and not work it out from the aspect.
    start.info.windowSize.width = 854;
    start.info.windowSize.height = 480;
    start.info.windowSize.native_fb_width = 640;
    start.info.windowSize.native_fb_height = 528;
    start.widescreen = c.widescreen;
    start.force169 = c.force169;
    start.resolutionScale = c.scale;
    EXPECT_EQ(VideoConfigReport(start), c.line);
  }
}

TEST(RendererLogSink, WritesLevelModuleAndExactlyTheGivenLength) {
  testing::internal::CaptureStderr();
  // The length decides where the text ends, not a terminating zero: 12 characters of "adapter
  // lost; more" are "adapter lost".
  RuntimeTesseraLogCallback(LOG_WARNING, "tessera::gpu", "adapter lost; more", 12);
  // A null module prints as empty brackets.
  RuntimeTesseraLogCallback(LOG_INFO, nullptr, "no module", 9);
  // A null message prints as nothing, even with a length of 5, and the line still ends properly.
  RuntimeTesseraLogCallback(LOG_ERROR, "vi", nullptr, 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[tessera] [2] [tessera::gpu] adapter lost\n"
            "[tessera] [1] [] no module\n"
            "[tessera] [3] [vi] \n");
}

// The exit with 0 after the callback is the proof that it returned; had it ended the process with
// another code, the check would fail. The message is expected twice, first in the log line and
// then in the popup text.
TEST(RendererLogSink, FatalLevelShowsThePopupAndGoesOn) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  EXPECT_EXIT(
      {
        RuntimeTesseraLogCallback(LOG_FATAL, "tessera::gpu", "device lost", 11);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      HasSubstr("[tessera] [4] [tessera::gpu] device lost\nLanternfall - Fatal Error\nThe game stopped because "
                "Tessera reported a fatal renderer error.\n\ndevice lost\n"));
}
}  // namespace
