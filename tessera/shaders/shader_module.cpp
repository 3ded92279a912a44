// The GX shader module: the program frame filled from the generation steps, created on the renderer's device.
#include <fmt/format.h>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_strings.h"
#include "tessera/shaders/shader_wgsl.h"

namespace tessera::gx {
namespace {
// Turns a shader configuration into WGSL text and a shader module on the device. generate_wgsl
// analyses the configuration, lets each emit step append to the eleven parts, then places them in
// this frame: placeholders 0 to 10 follow FramePart, 11 is the fixed functions and 12 the type of
// array_start. Doubled braces are literal braces to fmt. The members of Uniform must keep the
// order and offsets that build_uniform writes, with pad putting array_start at byte 32.
constexpr std::string_view kFrame = R"({11}
{8}
struct Uniform {{
    vtx_start: u32,
    current_pnmtx: u32,
    render_viewport_size: vec2f,
    logical_viewport_size: vec2f,
    pad: vec2u,
    array_start: {12},{0}
}};

@group(0) @binding(0) var<storage, read> vbuf: array<u32>;
@group(0) @binding(1) var<storage, read> abuf: array<u32>;
@group(1) @binding(0) var<uniform> ubuf: Uniform;{1}

struct VertexOutput {{
    @builtin(position) pos: vec4f,{2}
}};

@vertex
fn vs_main(@builtin(vertex_index) vidx: u32{3}) -> VertexOutput {{
    var out: VertexOutput;{7}{4}
    return out;
}}

@fragment
fn fs_main(in: VertexOutput) -> {9} {{{6}{5}
{10}
}}
)";
}  // namespace

WgslDialect instance_wgsl_dialect() {
  // The first call fixes the answer for the rest of the run, so a call made while g_instance is
  // null leaves pointerParameters false.
  static const WgslDialect dialect{
      webgpu::g_instance != nullptr &&
          wgpuInstanceHasWGSLLanguageFeature(webgpu::g_instance, WGPUWGSLLanguageFeatureName_UnrestrictedPointerParameters),
      // This Dawn build has no language feature for 4-byte array strides in uniform blocks.
      false};
  return dialect;
}

std::string generate_wgsl(const ShaderConfig& config, const WgslDialect& dialect) {
  const ShaderInfo info = build_shader_info(config);
  ShaderText text{config, info, dialect, {}, 0, {}};
  emit_vertex_stage(text);
  emit_tev_registers(text);
  emit_color_channels(text);
  // Ascending k, after the channel colours, is also the order in which build_uniform writes the
  // constants.
  for (uint32_t k = 0; k < 4; ++k) {
    if (info.sampledKColors.test(k)) text[kUniformMembers] += fmt::format("\n    kcolor{}: vec4f,", k);
  }
  emit_tex_coords(text);
  emit_texturing(text);
  emit_tev_stages(text);
  emit_fragment_output(text);
  // Both forms hold twelve offsets in 48 bytes. The vec4u form meets the 16-byte stride that
  // standard WGSL demands of uniform arrays.
  const std::string_view arrayStart = dialect.compactUniformArrays ? "array<u32, 12>" : "array<vec4u, 3>";
  const auto& p = text.parts;
  return fmt::format(kFrame, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], fixed_functions(dialect),
                     arrayStart);
}

std::string build_shader_source(const ShaderConfig& config) { return generate_wgsl(config, instance_wgsl_dialect()); }

webgpu::Ref<WGPUShaderModule> build_shader(const ShaderConfig& config) {
  const std::string source = build_shader_source(config);
  // The hash covers the raw bytes of the configuration, including any padding.
  const std::string label = fmt::format("GX Shader {:x}", XXH3_64bits(&config, sizeof(config)));
  WGPUShaderSourceWGSL wgsl{};
  wgsl.chain.sType = WGPUSType_ShaderSourceWGSL;
  wgsl.code = webgpu::Label(source.c_str());
  WGPUShaderModuleDescriptor descriptor{};
  descriptor.nextInChain = &wgsl.chain;
  descriptor.label = webgpu::Label(label.c_str());
  return webgpu::Ref<WGPUShaderModule>::adopt(wgpuDeviceCreateShaderModule(webgpu::g_device, &descriptor));
}
}  // namespace tessera::gx
