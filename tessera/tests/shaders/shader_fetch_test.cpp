// The fixed WGSL functions run on the GPU: byte-order fetches, colour formats, index clamping and TEV arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "renderer_session.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_strings.h"
#include "tessera/shaders/shader_wgsl.h"
#include "wgsl_support.h"

namespace tessera::testing {
namespace {
using webgpu::g_device;

// The expression is pasted into an assignment to an element of array<u32>, so floats and signed
// results have to be wrapped in bitcast<u32>. A case's index in the vector is also its index in
// the results buffer.
struct FetchCase {
  std::string expr;  // a u32 expression
  uint32_t expected;
};

// Mapping at creation lets the contents be written without a map or copy usage flag, but WebGPU
// then requires a size that is a multiple of 4. Without contents the buffer starts zeroed. The
// caller owns the handle and releases it.
WGPUBuffer CreateBuffer(uint64_t size, WGPUBufferUsage usage, const void* contents = nullptr) {
  WGPUBufferDescriptor descriptor{};
  descriptor.size = size;
  descriptor.usage = usage;
  descriptor.mappedAtCreation = contents != nullptr;
  WGPUBuffer buffer = wgpuDeviceCreateBuffer(g_device, &descriptor);
  if (contents != nullptr) {
    std::memcpy(wgpuBufferGetMappedRange(buffer, 0, size), contents, size);
    // A buffer that is still mapped may not be used in a queue submission, so the unmap has to
    // come before the buffer is handed out.
    wgpuBufferUnmap(buffer);
  }
  return buffer;
}

// Runs one invocation that stores every case's expression and returns the stored words.
std::vector<uint32_t> Run(const gx::WgslDialect& dialect, const std::vector<FetchCase>& cases) {
  std::string source = gx::fixed_functions(dialect);
  // WGSL accepts module-scope declarations in any order, so these can follow the functions that
  // name them. The names vbuf and abuf have to match those that Cases passes to buffer_call.
  source += "@group(0) @binding(0) var<storage, read> vbuf: array<u32>;\n"
            "@group(0) @binding(1) var<storage, read> abuf: array<u32>;\n"
            "@group(0) @binding(2) var<storage, read_write> results: array<u32>;\n"
            "@compute @workgroup_size(1) fn main() {\n";
  for (size_t i = 0; i < cases.size(); ++i) source += fmt::format("    results[{}] = {};\n", i, cases[i].expr);
  source += "}\n";

  // The words start at bytes 0, 4, 8 and 12: 1.0 as a big-endian float, then 0x12345678,
  // 0x9ABCDEF0 and 0xFF807F01. The expected values in Cases are read off these bytes, so changing
  // one changes several cases.
  const std::vector<uint8_t> vertexBytes = {0x3F, 0x80, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78,
                                            0x9A, 0xBC, 0xDE, 0xF0, 0xFF, 0x80, 0x7F, 0x01};
  const std::vector<uint8_t> arrayBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  const uint64_t resultBytes = 4 * cases.size();
  WGPUBuffer vbuf = CreateBuffer(vertexBytes.size(), WGPUBufferUsage_Storage, vertexBytes.data());
  WGPUBuffer abuf = CreateBuffer(arrayBytes.size(), WGPUBufferUsage_Storage, arrayBytes.data());
  // WebGPU lets a MapRead buffer be combined with CopyDst only, so the shader writes to a storage
  // buffer and the words are copied to a second one for reading.
  WGPUBuffer results = CreateBuffer(resultBytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
  WGPUBuffer readback = CreateBuffer(resultBytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);

  PushValidationScope();
  WGPUShaderModule module = CreateWgslModule(source);
  WGPUComputePipelineDescriptor pipelineDescriptor{};
  pipelineDescriptor.compute.module = module;
  pipelineDescriptor.compute.entryPoint = webgpu::Label("main");
  WGPUComputePipeline pipeline = wgpuDeviceCreateComputePipeline(g_device, &pipelineDescriptor);
  // The pipeline was given no layout, so this one is derived from the bindings that main reaches.
  // The case list has to use both vbuf and abuf; if one were unused, the derived layout would lack
  // it and the three entries below would not match.
  WGPUBindGroupLayout layout = wgpuComputePipelineGetBindGroupLayout(pipeline, 0);
  const WGPUBindGroupEntry entries[3] = {{nullptr, 0, vbuf, 0, vertexBytes.size(), nullptr, nullptr},
                                         {nullptr, 1, abuf, 0, arrayBytes.size(), nullptr, nullptr},
                                         {nullptr, 2, results, 0, resultBytes, nullptr, nullptr}};
  WGPUBindGroupDescriptor groupDescriptor{};
  groupDescriptor.layout = layout;
  groupDescriptor.entryCount = 3;
  groupDescriptor.entries = entries;
  WGPUBindGroup group = wgpuDeviceCreateBindGroup(g_device, &groupDescriptor);

  WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(g_device, nullptr);
  WGPUComputePassEncoder pass = wgpuCommandEncoderBeginComputePass(encoder, nullptr);
  wgpuComputePassEncoderSetPipeline(pass, pipeline);
  wgpuComputePassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
  wgpuComputePassEncoderDispatchWorkgroups(pass, 1, 1, 1);
  // The encoder accepts no copy while a pass is open, so the pass ends first.
  wgpuComputePassEncoderEnd(pass);
  wgpuCommandEncoderCopyBufferToBuffer(encoder, results, 0, readback, 0, resultBytes);
  WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
  wgpuQueueSubmit(webgpu::g_queue, 1, &commands);

  const std::string error = PopValidationError();
  EXPECT_TRUE(error.empty()) << error << "\n" << source;

  bool mapped = false;
  WGPUBufferMapCallbackInfo map{};
  // In this mode the callback runs inside the wait below, so `mapped` is settled when the wait
  // returns. The timeout is in nanoseconds, ten seconds in all.
  map.mode = WGPUCallbackMode_WaitAnyOnly;
  map.userdata1 = &mapped;
  map.callback = [](WGPUMapAsyncStatus status, WGPUStringView, void* done, void*) {
    *static_cast<bool*>(done) = status == WGPUMapAsyncStatus_Success;
  };
  WGPUFutureWaitInfo mapWait{wgpuBufferMapAsync(readback, WGPUMapMode_Read, 0, resultBytes, map), 0};
  wgpuInstanceWaitAny(webgpu::g_instance, 1, &mapWait, 10'000'000'000);
  // No case expects 0xDEADBEEF, so if the mapping fails or times out, every comparison fails
  // instead of passing on leftover zeros.
  std::vector<uint32_t> words(cases.size(), 0xDEADBEEF);
  if (mapped) {
    std::memcpy(words.data(), wgpuBufferGetConstMappedRange(readback, 0, resultBytes), resultBytes);
    wgpuBufferUnmap(readback);
  }
  for (WGPUBuffer b : {vbuf, abuf, results, readback}) wgpuBufferRelease(b);
  wgpuCommandBufferRelease(commands);
  wgpuComputePassEncoderRelease(pass);
  wgpuCommandEncoderRelease(encoder);
  wgpuBindGroupRelease(group);
  wgpuBindGroupLayoutRelease(layout);
  wgpuComputePipelineRelease(pipeline);
  wgpuShaderModuleRelease(module);
  return words;
}

// The first argument of a fetch is a byte offset, and where there is a closing bool it selects
// little-endian reading: bytes 5 and 6 are 0x34 and 0x56, giving 0x3456 with false and 0x5634 with
// true. The expected values are the same for both dialects; only the form of the call differs.
std::vector<FetchCase> Cases(const gx::WgslDialect& d) {
  const auto v = [&d](std::string_view function, std::string_view args) { return gx::buffer_call(d, function, "vbuf", args); };
  const auto a = [&d](std::string_view function, std::string_view args) { return gx::buffer_call(d, function, "abuf", args); };
  // Scaling by the channel's largest code turns the normalised float back into the stored integer,
  // and rounding absorbs the float error: a 6-bit 17 arrives as 17/63 and comes back as 17.
  const auto channel = [](const std::string& color, char c, int max) {
    return fmt::format("u32(round({}.{} * {}.0))", color, c, max);
  };
  // Bytes 4 and 5 hold 0x1234, in binary 00010 010001 10100, hence red 2, green 17 and blue 20.
  // The three bytes 0x123456 split into sixes as 4, 35, 17 and 22.
  const std::string rgb565 = v("fetch_rgb565", "4u, false");
  const std::string rgba6 = v("fetch_rgba6", "4u, false");
  const std::string rgba4 = v("fetch_rgba4", "4u, false");
  const std::string rgba8 = a("fetch_rgba8", "0u, true");
  // The TEV cases pin down rounding, scale and wrap. With subtraction and scale 3, the inputs 100,
  // 50, 255 and 20 give 20 - 50 = -30, halved to -15. Overflow keeps the low eight bits, so 300
  // becomes 44 and -1 becomes 255. The last case extends the sign from bit 23.
  return {
      {fmt::format("bitcast<u32>({})", v("fetch_f32_1", "0u, false")), 0x3F800000},
      {v("load_u16", "5u, false"), 0x3456},
      {v("load_u16", "5u, true"), 0x5634},
      {v("load_u16", "7u, false"), 0x789A},  // the last byte of a word and the first of the next
      {v("raw_fetch_u16_1", "11u, false"), 0xF0FF},
      {v("load_u24", "5u, false"), 0x345678},
      {v("load_u24", "6u, false"), 0x56789A},
      {v("load_u24_raw", "13u"), 0x017F80},
      {v("load_u32", "4u, false"), 0x12345678},
      {v("load_u32_raw", "64u"), 0x017F80FF},  // past the end: the last word
      {fmt::format("bitcast<u32>({})", v("fetch_s16_1", "12u, 8u, false")), 0xBF000000},  // -128 / 256
      {fmt::format("bitcast<u32>({}.x)", v("fetch_s8_2", "13u, 1u, false")), 0xC2800000},  // -64
      {fmt::format("bitcast<u32>({}.y)", v("fetch_s8_2", "13u, 1u, false")), 0x427E0000},  // 63.5
      {fmt::format("bitcast<u32>({}.y)", a("fetch_u16_2", "0u, 0u, true")), 0x44806000},  // little-endian 0x0403 = 1027
      {channel(rgb565, 'r', 31), 2},
      {channel(rgb565, 'g', 63), 17},
      {channel(rgb565, 'b', 31), 20},
      {channel(rgba6, 'r', 63), 4},
      {channel(rgba6, 'g', 63), 35},
      {channel(rgba6, 'b', 63), 17},
      {channel(rgba6, 'a', 63), 22},
      {channel(rgba4, 'g', 15), 2},
      {channel(rgba4, 'a', 15), 4},
      {channel(rgba8, 'r', 255), 1},
      {channel(rgba8, 'a', 255), 4},
      {"bitcast<u32>(tev_regular_i32(10, 200, 128, 5, 0, 0u, false))", 111},
      {"bitcast<u32>(tev_regular_i32(100, 50, 255, 20, 0, 3u, true))", static_cast<uint32_t>(-15)},
      {"bitcast<u32>(tev_regular_i32(0, 255, 1, 0, 0, 0u, true))", static_cast<uint32_t>(-1)},
      {"bitcast<u32>(tev_regular_i32(0, 255, 1, 0, 0, 0u, false))", 1},
      {"bitcast<u32>(tev_regular_i32(0, 255, 255, 0, 128, 1u, false))", 766},  // (128 << 1) + ((65280 << 1) + 128) >> 8
      {"u32(round(tev_overflow_f32(300.0 / 255.0) * 255.0))", 44},
      {"u32(round(tev_overflow_f32(-1.0 / 255.0) * 255.0))", 255},
      {"bitcast<u32>(tev_s24_fixed_vec2i(vec2i(0x00800000, 0x7fffff)).x)", 0xFF800000},
  };
}

class ShaderFetchTest : public RendererSession {};

void ExpectCases(const gx::WgslDialect& dialect) {
  const std::vector<FetchCase> cases = Cases(dialect);
  const std::vector<uint32_t> words = Run(dialect, cases);
  for (size_t i = 0; i < cases.size(); ++i) {
    // Hex matches the way most expected words are written in the table. There is no early return,
    // so one run shows every case that differs.
    EXPECT_EQ(words[i], cases[i].expected) << cases[i].expr << " = 0x" << std::hex << words[i];
  }
}

TEST_F(ShaderFetchTest, StandardForm) { ExpectCases({false, false}); }

TEST_F(ShaderFetchTest, PointerParameters) {
  if (!gx::instance_wgsl_dialect().pointerParameters) GTEST_SKIP() << "no unrestricted pointer parameters";
  ExpectCases({true, false});
}
}  // namespace
}  // namespace tessera::testing
