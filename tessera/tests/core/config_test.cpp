/*
 * Tests how a renderer config is filled in, how a graphics backend is chosen and how the frame
 * interpolation rate is set. The backend tests hand choose_backend a callable that only reports
 * outcomes, so the choice runs without a window or a device. The callable records the order of the
 * attempts, while a log capture holds the lines the choice writes. The expected orders belong to a
 * host that offers Vulkan first and Null second.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "log_capture.h"
#include "tessera/core/config.h"

namespace tessera {
namespace {
TEST(ConfigDefaultsTest, ZeroRecordGetsEveryDefault) {
  const std::filesystem::path home = std::filesystem::temp_directory_path() / "tessera_config_defaults";
  // The variable must be set before the defaults are filled, because the expected preference path
  // lies under it. The last argument replaces a value that the environment already holds.
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  TesseraRendererConfig config{};
  fill_config_defaults(config);
  EXPECT_STREQ(config.applicationName, "Tessera");
  const std::string prefPath = (home / "Tessera").string() + "/";
  EXPECT_EQ(config.configDirectory, prefPath);
  EXPECT_EQ(config.cacheDirectory, prefPath);
  // The pipeline cache follows the cache directory, whether that was itself defaulted, as here, or
  // given by the caller, as in the next test.
  EXPECT_STREQ(config.pipelineCacheDirectory, config.cacheDirectory);
  ASSERT_NE(config.baseDirectory, nullptr);
  EXPECT_NE(std::string(config.baseDirectory), "");
  EXPECT_EQ(config.sampleCount, 1u);
  EXPECT_EQ(config.maxAnisotropy, 16);
  EXPECT_EQ(config.requestedBackend, TESSERA_BACKEND_AUTO);
  std::filesystem::remove_all(home);
}

TEST(ConfigDefaultsTest, GivenValuesAreCopiedNotDefaulted) {
  std::string cache = "/tmp/cache-dir";
  TesseraRendererConfig config{};
  config.applicationName = "Lanternfall";
  config.configDirectory = "/tmp/config-dir";
  config.cacheDirectory = cache.c_str();
  config.baseDirectory = "/opt/game";
  config.sampleCount = 4;
  config.maxAnisotropy = 8;
  fill_config_defaults(config);
  // Overwriting the string changes or frees the buffer that the caller's pointer referred to. The
  // cache checks below therefore hold only if the fill took its own copy of the text.
  cache = "changed after the copy";
  EXPECT_STREQ(config.applicationName, "Lanternfall");
  EXPECT_STREQ(config.configDirectory, "/tmp/config-dir");
  EXPECT_STREQ(config.cacheDirectory, "/tmp/cache-dir");
  EXPECT_STREQ(config.pipelineCacheDirectory, "/tmp/cache-dir");
  EXPECT_STREQ(config.baseDirectory, "/opt/game");
  EXPECT_EQ(config.sampleCount, 4u);
  EXPECT_EQ(config.maxAnisotropy, 8);
}

// Attempts succeed for the backends in `working`; others fail with an SDL error naming them.
struct FakeBackends {
  // Outcome for each backend; one that is missing here ends as NoDevice.
  std::map<TesseraBackend, BackendAttempt> results;
  // Every attempt in order, repeats included. The tests pass the fake through std::ref so that the
  // record lands in this object and not in a copy.
  std::vector<TesseraBackend> tried;

  BackendAttempt operator()(TesseraBackend backend) {
    tried.push_back(backend);
    const auto it = results.find(backend);
    const BackendAttempt result = it == results.end() ? BackendAttempt::NoDevice : it->second;
    // The error is set before the return so that choose_backend can still read it: a failing
    // Vulkan leaves "Vulkan failed", the text that firstError and the window failure line quote.
    if (result != BackendAttempt::Started) SDL_SetError("%s failed", tessera_backend_name(backend));
    return result;
  }
};

std::vector<std::string> Messages(const testing::ScopedLogCapture& capture) {
  std::vector<std::string> messages;
  for (const auto& line : capture.lines()) messages.push_back(line.message);
  return messages;
}

TEST(BackendChoiceTest, AutomaticFirstSuccessLogsNothing) {
  testing::ScopedLogCapture capture;
  FakeBackends fake{{{TESSERA_BACKEND_VULKAN, BackendAttempt::Started}}, {}};
  const BackendChoice choice = choose_backend(TESSERA_BACKEND_AUTO, std::ref(fake));
  EXPECT_EQ(choice.backend, TESSERA_BACKEND_VULKAN);
  EXPECT_EQ(fake.tried, std::vector<TesseraBackend>{TESSERA_BACKEND_VULKAN});
  // An automatic choice that starts at the first attempt has nothing to report; an explicit
  // request is logged even when it works.
  EXPECT_TRUE(capture.lines().empty());
}

TEST(BackendChoiceTest, RequestedBackendThatWorksIsUsed) {
  testing::ScopedLogCapture capture;
  FakeBackends fake{{{TESSERA_BACKEND_VULKAN, BackendAttempt::Started}}, {}};
  const BackendChoice choice = choose_backend(TESSERA_BACKEND_VULKAN, std::ref(fake));
  EXPECT_EQ(choice.backend, TESSERA_BACKEND_VULKAN);
  EXPECT_EQ(fake.tried, std::vector<TesseraBackend>{TESSERA_BACKEND_VULKAN});
  EXPECT_EQ(Messages(capture), std::vector<std::string>{"Requested graphics backend: Vulkan"});
}

TEST(BackendChoiceTest, UnavailableRequestFallsBackWithItsLines) {
  testing::ScopedLogCapture capture;
  FakeBackends fake{{{TESSERA_BACKEND_NULL, BackendAttempt::Started}}, {}};
  const BackendChoice choice = choose_backend(TESSERA_BACKEND_VULKAN, std::ref(fake));
  EXPECT_EQ(choice.backend, TESSERA_BACKEND_NULL);
  // Vulkan is missing from the fake, so it ends as NoDevice, which is logged as unavailable. The
  // NoWindow case in the next test is worded differently and carries the SDL error.
  EXPECT_EQ(Messages(capture),
            (std::vector<std::string>{
                "Requested graphics backend: Vulkan",
                "Requested graphics backend Vulkan is unavailable on this system; falling back to automatic selection",
                "Graphics backend fallback in effect: video.graphics_api requested Vulkan, running on Null"}));
  EXPECT_EQ(capture.lines()[1].level, LOG_ERROR);
}

TEST(BackendChoiceTest, FailedRequestIsTriedOnceMoreInTheAutomaticOrder) {
  testing::ScopedLogCapture capture;
  FakeBackends fake{{{TESSERA_BACKEND_VULKAN, BackendAttempt::NoWindow},
                     {TESSERA_BACKEND_NULL, BackendAttempt::Started}},
                    {}};
  const BackendChoice choice = choose_backend(TESSERA_BACKEND_VULKAN, std::ref(fake));
  EXPECT_EQ(choice.backend, TESSERA_BACKEND_NULL);
  // Vulkan appears twice: once as the request and once at the head of the automatic order, which
  // does not skip a backend that has just failed.
  EXPECT_EQ(fake.tried, (std::vector<TesseraBackend>{TESSERA_BACKEND_VULKAN, TESSERA_BACKEND_VULKAN,
                                                     TESSERA_BACKEND_NULL}));
  EXPECT_EQ(Messages(capture)[1], "Failed to create a window for backend Vulkan: Vulkan failed");
  EXPECT_EQ(Messages(capture).back(),
            "Graphics backend fallback in effect: video.graphics_api requested Vulkan, running on Null");
}

TEST(BackendChoiceTest, BackendsTheHostCannotHaveAreNeverAttempted) {
  testing::ScopedLogCapture capture;
  // D3D12 would start if it were asked, so its absence from the attempts shows that it was ruled
  // out beforehand, not that it failed.
  FakeBackends fake{{{TESSERA_BACKEND_D3D12, BackendAttempt::Started},
                     {TESSERA_BACKEND_VULKAN, BackendAttempt::Started}},
                    {}};
  const BackendChoice choice = choose_backend(TESSERA_BACKEND_D3D12, std::ref(fake));
  EXPECT_EQ(choice.backend, TESSERA_BACKEND_VULKAN);
  EXPECT_EQ(fake.tried, std::vector<TesseraBackend>{TESSERA_BACKEND_VULKAN});
  EXPECT_EQ(Messages(capture),
            (std::vector<std::string>{
                "Requested graphics backend: D3D12",
                "Requested graphics backend D3D12 is unavailable on this system; falling back to automatic selection",
                "Graphics backend fallback in effect: video.graphics_api requested D3D12, running on Vulkan"}));
}

TEST(BackendChoiceTest, NothingWorksKeepsTheFirstError) {
  testing::ScopedLogCapture capture;
  FakeBackends fake;
  const BackendChoice choice = choose_backend(TESSERA_BACKEND_AUTO, std::ref(fake));
  EXPECT_FALSE(choice.backend.has_value());
  // Vulkan and then Null both fail, and the later "Null failed" must not replace the first error.
  EXPECT_EQ(choice.firstError, "Vulkan failed");
  EXPECT_EQ(choice.failure_message(), "Vulkan failed");
  // With no error recorded, the message falls back to a general sentence instead of being empty.
  EXPECT_EQ(BackendChoice{}.failure_message(), "No supported graphics backend is available");
  EXPECT_EQ(fake.tried, (std::vector<TesseraBackend>{TESSERA_BACKEND_VULKAN, TESSERA_BACKEND_NULL}));
}

TEST(BackendChoiceTest, AvailableBackendsAreTheHostsPreferredOrder) {
  uint64_t count = 0;
  const TesseraBackend* backends = tessera_get_available_backends(&count);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(backends[0], TESSERA_BACKEND_VULKAN);
  EXPECT_EQ(backends[1], TESSERA_BACKEND_NULL);
  // The count is optional, and the second call returns the same pointer, so callers share one
  // list.
  EXPECT_EQ(tessera_get_available_backends(nullptr), backends);
  EXPECT_STREQ(tessera_backend_name(TESSERA_BACKEND_AUTO), "Unknown");
  EXPECT_STREQ(tessera_backend_name(TESSERA_BACKEND_OPENGLES), "OpenGLES");
}

TEST(FrameInterpolationSetterTest, OnlyKnownRatesTurnItOn) {
  EXPECT_EQ(tessera_set_frame_interpolation_fps(120), 1u);
  EXPECT_EQ(tessera_set_frame_interpolation_fps(240), 3u);
  EXPECT_EQ(tessera_get_frame_interpolation_fps(), 240u);
  // An unknown rate does not leave the old one in force: after 240, asking for 90 returns 0 and
  // the stored rate reads 0.
  EXPECT_EQ(tessera_set_frame_interpolation_fps(90), 0u);
  EXPECT_EQ(tessera_get_frame_interpolation_fps(), 0u);
  // A null output pointer has to be accepted; the call passes simply by returning.
  tessera_get_frame_interpolation_diagnostics(nullptr);
}
}  // namespace
}  // namespace tessera
