// The WGSL of the EFB copy conversions.
#include "tessera/copies/tex_copy_conv_shaders.h"

#include <array>

#include "tessera/decoding/gx_texture_format.h"

namespace tessera::gfx::tex_copy_conv {
namespace {
// The uniform block and a single triangle over the target; both preambles start with it.
#define TEX_COPY_CONV_VERTEX_STAGE                                                                   \
  "struct UVTransform {\n"                                                                           \
  "  offset: vec2f,\n"                                                                               \
  "  scale: vec2f,\n"                                                                                \
  "  copy_filter: vec4f,\n"                                                                          \
  "  flags: vec4f,\n"                                                                                \
  "};\n"                                                                                             \
  "struct VertexOutput {\n"                                                                          \
  "  @builtin(position) position: vec4f,\n"                                                          \
  "  @location(0) uv: vec2f,\n"                                                                      \
  "};\n"                                                                                             \
  "@vertex\n"                                                                                        \
  "fn vs_main(@builtin(vertex_index) index: u32) -> VertexOutput {\n"                                \
  "  var positions = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));\n"       \
  "  var coords = array<vec2f, 3>(vec2f(0.0, 0.0), vec2f(0.0, 2.0), vec2f(2.0, 0.0));\n"             \
  "  var out: VertexOutput;\n"                                                                       \
  "  out.position = vec4f(positions[index], 0.0, 1.0);\n"                                            \
  "  out.uv = coords[index] * uv_xf.scale + uv_xf.offset;\n"                                         \
  "  return out;\n"                                                                                  \
  "}\n"

// Supplies the WGSL that turns EFB pixels into what each GX copy format keeps. A full module is a
// preamble followed by one fragment entry: the preamble holds the vertex stage, bindings and
// sampling helpers, the entry only the reduction for its format. Colour rows and FragPassthrough
// need this preamble, depth rows the one from DepthShaderPreamble. Both kinds limit the rows they
// read to the range in flags and skip the vertical filter when copy_filter.w is 0.
constexpr const char* kColorPreamble = TEX_COPY_CONV_VERTEX_STAGE R"(
@group(0) @binding(0) var src_sampler: sampler;
@group(0) @binding(1) var src_tex: texture_2d<f32>;
@group(0) @binding(2) var<uniform> uv_xf: UVTransform;

fn intensity(rgb: vec3f) -> f32 {
  return dot(rgb, vec3f(0.257, 0.504, 0.098)) + 16.0 / 255.0;
}
fn quantize4(v: f32) -> f32 {
  return floor(v * 16.0) / 15.0;
}
fn opaque_alpha(c: vec4f) -> vec4f {
  if (uv_xf.flags.x != 0.0) {
    return vec4f(c.rgb, 1.0);
  }
  return c;
}
fn fetch(uv: vec2f) -> vec4f {
  return textureSampleLevel(src_tex, src_sampler, vec2f(uv.x, clamp(uv.y, uv_xf.flags.z, uv_xf.flags.w)), 0.0);
}
fn sample_copy(uv: vec2f) -> vec4f {
  let current = fetch(uv);
  if (uv_xf.copy_filter.w == 0.0) {
    return opaque_alpha(current);
  }
  let row = vec2f(0.0, max(uv_xf.flags.y, 1.0) / f32(textureDimensions(src_tex).y));
  let clamped = vec2f(uv.x, clamp(uv.y, uv_xf.flags.z, uv_xf.flags.w));
  let prev = floor(fetch(clamped - row).rgb * 255.0 + 0.5);
  let next = floor(fetch(clamped + row).rgb * 255.0 + 0.5);
  let cur = floor(current.rgb * 255.0 + 0.5);
  let sum = prev * uv_xf.copy_filter.x + cur * uv_xf.copy_filter.y + next * uv_xf.copy_filter.z;
  let filtered = min(floor(sum / 64.0), vec3f(255.0));
  return opaque_alpha(vec4f(filtered / 255.0, current.a));
}
)";

// The binding numbers differ from the colour preamble: with no sampler, the uniform block sits at
// 1. They have to match the depth bind group layout.
constexpr const char* kDepthDeclarations = TEX_COPY_CONV_VERTEX_STAGE R"(
@group(0) @binding(0) var depth_tex: texture_depth_2d;
@group(0) @binding(1) var<uniform> uv_xf: UVTransform;
)";

// Host depth is reversed, so 1 - d restores the guest's value: d = 1 gives 0 and d = 0 gives
// 0xFFFFFF. The min is needed for the latter, because 16777215.5 rounds to 16777216 in 32-bit
// floats and its low 24 bits would read as 0. depth_bytes splits 0x123456 into 0x12, 0x34 and
// 0x56. limit_row may return the height itself when the limit is 1.0, and the clamp in z24_at
// brings that back to the last row.
constexpr const char* kDepthFetch = R"(
fn z24_at(texel: vec2i) -> u32 {
  let size = vec2i(textureDimensions(depth_tex));
  let d = textureLoad(depth_tex, clamp(texel, vec2i(0), size - vec2i(1)), 0);
  return min(u32(clamp(1.0 - d, 0.0, 1.0) * 16777215.0 + 0.5), 0xFFFFFFu);
}
fn depth_bytes(texel: vec2i) -> vec3u {
  let z = z24_at(texel);
  return vec3u((z >> 16u) & 0xFFu, (z >> 8u) & 0xFFu, z & 0xFFu);
}
fn limit_row(texel: vec2i) -> vec2i {
  let height = f32(textureDimensions(depth_tex).y);
  let top = i32(floor(uv_xf.flags.z * height));
  let bottom = i32(floor(uv_xf.flags.w * height));
  return vec2i(texel.x, clamp(texel.y, top, bottom));
}
)";

// Each depth byte is filtered by itself, with no carry into its neighbour. The shift by 6 divides
// by 64: bytes 100, 200, 100 with weights 16, 32, 16 give 9600 >> 6 = 150. From a weight sum of
// 128 on, the result is cut to nine bits before the limit of 255, so weights adding up to 192 turn
// 255 into 765, then 253. Below 128 the result stays under 512 and needs no cut.
constexpr const char* kDepthFilter = R"(
fn sample_depth_copy(uv: vec2f) -> vec4u {
  let texel = limit_row(vec2i(floor(uv * vec2f(textureDimensions(depth_tex)))));
  let current = depth_bytes(texel);
  if (uv_xf.copy_filter.w == 0.0) {
    return vec4u(current, 255u);
  }
  let step = vec2i(0, max(i32(round(uv_xf.flags.y)), 1));
  let prev = depth_bytes(limit_row(texel - step));
  let next = depth_bytes(limit_row(texel + step));
  let w = vec3u(uv_xf.copy_filter.xyz);
  var filtered = (prev * w.x + current * w.y + next * w.z) >> vec3u(6u);
  if (w.x + w.y + w.z >= 128u) {
    filtered = filtered & vec3u(0x1FFu);
  }
  return vec4u(min(filtered, vec3u(255u)), 255u);
}
)";

// Joins string literals at compile time, so the body has to be a literal too, and it has to return
// a vec4f. VertexOutput comes from the preamble.
#define TEX_COPY_CONV_FRAGMENT(body) \
  "@fragment\nfn fs_main(v: VertexOutput) -> @location(0) vec4f {\n" body "}\n"
// Gives the body c, the colour after filtering. The filter works on whole 8-bit steps: rows 10,
// 20, 30 with weights 21, 22, 21 give 1280 / 64 = 20. Sums above 64 brighten up to the limit of
// 255. Alpha is not filtered but taken from the current row, or set to 1 when flags.x asks for it.
#define TEX_COPY_CONV_COLOR(body) TEX_COPY_CONV_FRAGMENT("  let c = sample_copy(v.uv);\n" body)
// Gives the body z, with the high, middle and low depth byte in r, g and b. Dividing by 255 makes
// an 8-bit normalised target store exactly those bytes.
#define TEX_COPY_CONV_DEPTH(body) \
  TEX_COPY_CONV_FRAGMENT("  let z = vec4f(sample_depth_copy(v.uv)) / 255.0;\n" body)

// The target clamps to 0..1 on write, which quantize4 relies on: an input of 1.0 gives 16 / 15 and
// is stored as 1.0.
constexpr WGPUTextureFormat kRgba8 = WGPUTextureFormat_RGBA8Unorm;

// One-channel formats repeat their value in all four channels, alpha included; two-channel formats
// put the first in rgb and the second in alpha. Intensity maps black to 16 and white to about 235
// of 255. The four-bit formats keep 16 levels: 0.5 becomes 8 / 15. RGB565 keeps its eight bits per
// channel here. The array size has to match the rows, as a larger one would leave rows with a null
// fragment.
constexpr std::array<ConvPipeline, 14> kConvPipelines{{
    {GX_TF_I4, TEX_COPY_CONV_COLOR("  let i = quantize4(intensity(c.rgb));\n  return vec4f(i);\n"), kRgba8,
     "TexCopyConv I4"},
    {GX_TF_I8, TEX_COPY_CONV_COLOR("  return vec4f(intensity(c.rgb));\n"), kRgba8, "TexCopyConv I8"},
    {GX_TF_IA4,
     TEX_COPY_CONV_COLOR("  let i = quantize4(intensity(c.rgb));\n  return vec4f(i, i, i, quantize4(c.a));\n"),
     kRgba8, "TexCopyConv IA4"},
    {GX_TF_IA8, TEX_COPY_CONV_COLOR("  let i = intensity(c.rgb);\n  return vec4f(i, i, i, c.a);\n"), kRgba8,
     "TexCopyConv IA8"},
    {GX_TF_RGB565, TEX_COPY_CONV_COLOR("  return vec4f(c.rgb, 1.0);\n"), kRgba8, "TexCopyConv RGB565"},
    {GX_CTF_R4, TEX_COPY_CONV_COLOR("  return vec4f(quantize4(c.r));\n"), kRgba8, "TexCopyConv R4"},
    {GX_CTF_RA4, TEX_COPY_CONV_COLOR("  let r = quantize4(c.r);\n  return vec4f(r, r, r, quantize4(c.a));\n"),
     kRgba8, "TexCopyConv RA4"},
    {GX_CTF_RA8, TEX_COPY_CONV_COLOR("  return vec4f(c.r, c.r, c.r, c.a);\n"), kRgba8, "TexCopyConv RA8"},
    {GX_CTF_A8, TEX_COPY_CONV_COLOR("  return vec4f(c.a);\n"), kRgba8, "TexCopyConv A8"},
    {GX_CTF_R8, TEX_COPY_CONV_COLOR("  return vec4f(c.r);\n"), kRgba8, "TexCopyConv R8"},
    {GX_CTF_G8, TEX_COPY_CONV_COLOR("  return vec4f(c.g);\n"), kRgba8, "TexCopyConv G8"},
    {GX_CTF_B8, TEX_COPY_CONV_COLOR("  return vec4f(c.b);\n"), kRgba8, "TexCopyConv B8"},
    {GX_CTF_RG8, TEX_COPY_CONV_COLOR("  return vec4f(c.r, c.r, c.r, c.g);\n"), kRgba8, "TexCopyConv RG8"},
    {GX_CTF_GB8, TEX_COPY_CONV_COLOR("  return vec4f(c.g, c.g, c.g, c.b);\n"), kRgba8, "TexCopyConv GB8"},
}};

// For a depth of 0x123456, Z8 stores 0x12 in all four channels and Z24X8 stores 0x12, 0x34, 0x56
// with alpha 1.
constexpr std::array<ConvPipeline, 3> kDepthConvPipelines{{
    {GX_TF_Z8, TEX_COPY_CONV_DEPTH("  return vec4f(z.r);\n"), kRgba8, "TexCopyConv Z8"},
    {GX_TF_Z16, TEX_COPY_CONV_DEPTH("  return vec4f(z.r, z.r, z.r, 1.0);\n"), kRgba8, "TexCopyConv Z16"},
    {GX_TF_Z24X8, TEX_COPY_CONV_DEPTH("  return vec4f(z.rgb, 1.0);\n"), kRgba8, "TexCopyConv Z24X8"},
}};
}  // namespace

const char* const ShaderPreamble = kColorPreamble;
// Does no format reduction, yet still goes through sample_copy, so a blit applies the vertical
// filter and the forced alpha too.
const char* const FragPassthrough = TEX_COPY_CONV_FRAGMENT("  return sample_copy(v.uv);\n");

// Joined on the first call and kept for the rest of the program, so the returned reference stays
// valid.
const std::string& DepthShaderPreamble() {
  static const std::string preamble = std::string(kDepthDeclarations) + kDepthFetch + kDepthFilter;
  return preamble;
}

// The span views a constant array with static lifetime, so callers may keep it.
std::span<const ConvPipeline> ConvPipelines() { return kConvPipelines; }
std::span<const ConvPipeline> DepthConvPipelines() { return kDepthConvPipelines; }
}  // namespace tessera::gfx::tex_copy_conv
