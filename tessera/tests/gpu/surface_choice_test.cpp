/*
 * Checks the choices made while a surface and device are set up: surface format, present mode,
 * frame buffer and texture sizes, letterbox viewport, device limits and toggles. The functions are
 * called with plain values, so no device or window is needed. Where many inputs share one check, a
 * case struct holds inputs and expected result, and a parameterised test runs once for each row of
 * its table. The tests share no state, and the present mode test also counts log lines.
 */
#include <gtest/gtest.h>

#include <vector>

#include "log_capture.h"
#include "tessera/gpu/gpu.h"

namespace tessera::webgpu {
namespace {
TEST(SurfaceFormatTest, PrefersLinearEightBitFormats) {
  using F = std::vector<WGPUTextureFormat>;
  // An sRGB offer is answered with its linear counterpart, although that format is not itself in
  // the list.
  EXPECT_EQ(best_surface_format(F{WGPUTextureFormat_BGRA8UnormSrgb, WGPUTextureFormat_RGBA16Float}),
            WGPUTextureFormat_BGRA8Unorm);
  // The 8-bit format wins over the float one listed before it.
  EXPECT_EQ(best_surface_format(F{WGPUTextureFormat_RGBA16Float, WGPUTextureFormat_RGBA8UnormSrgb}),
            WGPUTextureFormat_RGBA8Unorm);
  // With no 8-bit format on offer, the float format is returned; an empty list gives Undefined.
  EXPECT_EQ(best_surface_format(F{WGPUTextureFormat_RGBA16Float}), WGPUTextureFormat_RGBA16Float);
  EXPECT_EQ(best_surface_format(F{}), WGPUTextureFormat_Undefined);
}

// The field warns tells whether exactly one log line is expected, or none.
struct PresentCase {
  WGPUBackendType backend;
  std::vector<WGPUPresentMode> offered;
  WGPUPresentMode expected;
  bool warns;
};

class PresentModeTest : public ::testing::TestWithParam<PresentCase> {};

TEST_P(PresentModeTest, NeverBlocksOnVsyncWhenItCanAvoidIt) {
  const PresentCase& c = GetParam();
  // Must exist before the call, or the warning would not be counted.
  testing::ScopedLogCapture capture;
  EXPECT_EQ(best_present_mode(c.backend, c.offered), c.expected);
  EXPECT_EQ(capture.lines().size(), c.warns ? 1u : 0u);
}

constexpr auto kFifo = WGPUPresentMode_Fifo;
constexpr auto kImmediate = WGPUPresentMode_Immediate;
constexpr auto kMailbox = WGPUPresentMode_Mailbox;
// D3D12 takes Immediate before Mailbox and Vulkan the reverse, whatever the order offered. Metal
// takes Fifo even with Mailbox available. In these rows the warning appears exactly when the
// result is Fifo.
INSTANTIATE_TEST_SUITE_P(
    Backends, PresentModeTest,
    ::testing::Values(PresentCase{WGPUBackendType_D3D12, {kImmediate, kMailbox, kFifo}, kImmediate, false},
                      PresentCase{WGPUBackendType_Vulkan, {kImmediate, kMailbox, kFifo}, kMailbox, false},
                      PresentCase{WGPUBackendType_Vulkan, {kFifo, kImmediate}, kImmediate, false},
                      PresentCase{WGPUBackendType_Metal, {kMailbox, kFifo}, kFifo, true},
                      PresentCase{WGPUBackendType_D3D12, {kFifo, kMailbox}, kMailbox, false},
                      PresentCase{WGPUBackendType_Vulkan, {kFifo}, kFifo, true}));

struct BudgetCase {
  uint32_t width;
  uint32_t height;
  uint32_t limit;
  ClampedSize expected;
};

class FrameBufferBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(FrameBufferBudgetTest, KeepsTheAspectWithinTheBudget) {
  const BudgetCase& c = GetParam();
  EXPECT_EQ(clamp_to_frame_buffer_budget(c.width, c.height, c.limit), c.expected);
}

// The rows fit a side cap of 8192 and an area of 7680 x 4320 = 33177600 pixels. 10000x2000 becomes
// 8192 wide and 1638.4 high, cut to 1638. 10000x5000 first becomes 8192x4096, still too large in
// area, and then shrinks to 8145x4072. A smaller texture limit replaces the side cap, while a
// limit of 0 leaves 8192 in force.
INSTANTIATE_TEST_SUITE_P(Sizes, FrameBufferBudgetTest,
                         ::testing::Values(BudgetCase{10000, 2000, 16384, {8192, 1638}},
                                           BudgetCase{16000, 9000, 16384, {7680, 4320}},
                                           BudgetCase{10000, 5000, 16384, {8145, 4072}},
                                           BudgetCase{7680, 4320, 8192, {7680, 4320}},
                                           BudgetCase{4096, 2048, 2048, {2048, 1024}},
                                           BudgetCase{1000, 16384, 0, {500, 8192}},
                                           BudgetCase{640, 528, 0xFFFFFFFFu, {640, 528}}));

TEST(TextureLimitTest, ClampsBothSidesInTurn) {
  // Width first gives 2000x4000, then height gives 1000x2000, so the aspect survives both steps.
  EXPECT_EQ(clamp_to_texture_limit(4000, 8000, 2000), (ClampedSize{1000, 2000}));
  // The height would scale to 0.02 and is kept at 1, since a texture side cannot be zero.
  EXPECT_EQ(clamp_to_texture_limit(100000, 1, 2000), (ClampedSize{2000, 1}));
  // A limit of 0 means no limit here.
  EXPECT_EQ(clamp_to_texture_limit(4000, 8000, 0), (ClampedSize{4000, 8000}));
}

struct ViewportCase {
  uint32_t targetWidth;
  uint32_t targetHeight;
  float aspect;
  Viewport expected;
};

class PresentViewportTest : public ::testing::TestWithParam<ViewportCase> {};

TEST_P(PresentViewportTest, LetterboxesTheSourceAspect) {
  const ViewportCase& c = GetParam();
  EXPECT_EQ(calculate_present_viewport_for_aspect(c.targetWidth, c.targetHeight, c.aspect), c.expected);
}

// The first row is limited by height: 1080 * 4/3 = 1440, with (1920 - 1440) / 2 = 240 at each
// side. The second is limited by width: 1280 * 9/16 = 720, with (1024 - 720) / 2 = 152 above and
// below. A zero target side or an aspect that is not positive gives an empty viewport.
INSTANTIATE_TEST_SUITE_P(Targets, PresentViewportTest,
                         ::testing::Values(ViewportCase{1920, 1080, 4.0f / 3.0f, {240, 0, 1440, 1080, 0, 1}},
                                           ViewportCase{1280, 1024, 16.0f / 9.0f, {0, 152, 1280, 720, 0, 1}},
                                           ViewportCase{640, 480, 4.0f / 3.0f, {0, 0, 640, 480, 0, 1}},
                                           ViewportCase{0, 480, 1.0f, {}},
                                           ViewportCase{640, 480, 0.0f, {}},
                                           ViewportCase{640, 480, -1.0f, {}}));

TEST(PresentViewportTest, SourceSizeGivesItsAspect) {
  // 640 / 480 is 4:3, so the result equals the first row of the table above.
  EXPECT_EQ(calculate_present_viewport(1920, 1080, 640, 480), (Viewport{240, 0, 1440, 1080, 0, 1}));
  EXPECT_EQ(calculate_present_viewport(1920, 1080, 0, 480), Viewport{});
}

TEST(DeviceSetupTest, LimitsRaiseAlignmentsAndSkipUnreportedValues) {
  // Every field starts at zero, which stands for a value the adapter did not report.
  WGPULimits adapter{};
  adapter.maxTextureDimension2D = 16384;
  adapter.minUniformBufferOffsetAlignment = 32;
  adapter.minStorageBufferOffsetAlignment = 8;
  WGPULimits got = required_limits(adapter);
  EXPECT_EQ(got.maxTextureDimension2D, 16384u);
  // An unreported limit is passed on as undefined, so the device uses its default instead of being
  // asked for 0.
  EXPECT_EQ(got.maxTextureDimension1D, WGPU_LIMIT_U32_UNDEFINED);
  EXPECT_EQ(got.maxBindGroups, WGPU_LIMIT_U32_UNDEFINED);
  // Alignments have a floor: 32 rises to 64 and 8 to 16, while the adapter's 256 below is larger
  // and is kept.
  EXPECT_EQ(got.minUniformBufferOffsetAlignment, 64u);
  EXPECT_EQ(got.minStorageBufferOffsetAlignment, 16u);
  adapter.minUniformBufferOffsetAlignment = 256;
  adapter.minStorageBufferOffsetAlignment = 256;
  got = required_limits(adapter);
  EXPECT_EQ(got.minUniformBufferOffsetAlignment, 256u);
  EXPECT_EQ(got.minStorageBufferOffsetAlignment, 256u);
}

TEST(DeviceSetupTest, BackendMappingAndNames) {
  EXPECT_EQ(requested_backend_type(TESSERA_BACKEND_VULKAN), WGPUBackendType_Vulkan);
  EXPECT_EQ(requested_backend_type(TESSERA_BACKEND_D3D12), WGPUBackendType_D3D12);
  EXPECT_EQ(requested_backend_type(TESSERA_BACKEND_AUTO), WGPUBackendType_Null);
  // A value outside the enum is treated like AUTO instead of failing.
  EXPECT_EQ(requested_backend_type(static_cast<TesseraBackend>(42)), WGPUBackendType_Null);
  EXPECT_STREQ(backend_type_name(WGPUBackendType_Vulkan), "Vulkan");
  EXPECT_STREQ(adapter_type_name(WGPUAdapterType_CPU), "CPU");
  EXPECT_STREQ(wait_status_name(WGPUWaitStatus_TimedOut), "TimedOut");
  EXPECT_STREQ(device_lost_reason_name(WGPUDeviceLostReason_FailedCreation), "FailedCreation");
}

// Copies the names into strings so that the lists are compared by their text.
std::vector<std::string> Toggles(WGPUBackendType backend, WGPUAdapterType type) {
  const auto list = enabled_toggles(backend, type);
  return {list.begin(), list.end()};
}

TEST(DeviceSetupTest, CpuAdaptersKeepValidationAndRobustness) {
  // For a CPU adapter the list has neither skip_validation nor disable_robustness, unlike the
  // discrete GPU list below.
  const std::vector<std::string> cpu = Toggles(WGPUBackendType_Vulkan, WGPUAdapterType_CPU);
  EXPECT_EQ(cpu, (std::vector<std::string>{"use_dxc", "use_user_defined_labels_in_backend", "disable_symbol_renaming",
                                           "enable_immediate_error_handling", "vulkan_monolithic_pipeline_cache"}));
  const std::vector<std::string> d3d = Toggles(WGPUBackendType_D3D12, WGPUAdapterType_CPU);
  // One fewer than on Vulkan: the list ends before the Vulkan pipeline cache toggle.
  EXPECT_EQ(d3d.size(), 4u);
  EXPECT_EQ(d3d.back(), "enable_immediate_error_handling");
#ifdef NDEBUG
  // Compared only in builds that define NDEBUG. The two extra toggles come before the Vulkan one,
  // and the order counts in this comparison.
  EXPECT_EQ(Toggles(WGPUBackendType_Vulkan, WGPUAdapterType_DiscreteGPU),
            (std::vector<std::string>{"use_dxc", "use_user_defined_labels_in_backend", "disable_symbol_renaming",
                                      "enable_immediate_error_handling", "skip_validation", "disable_robustness",
                                      "vulkan_monolithic_pipeline_cache"}));
#endif
}
}  // namespace
}  // namespace tessera::webgpu
