// The end of the fragment stage: Z texture, fog, the final 8-bit wrap, the alpha test and the outputs.
#include <fmt/format.h>

#include "tessera/shaders/shader_stage_facts.h"
#include "tessera/shaders/shader_wgsl.h"

namespace tessera::gx {
namespace {
// Shader depth runs opposite to the depth used in the Z texture and fog arithmetic, so it is
// flipped here. emit_fragment_output flips the result back before writing it.
constexpr std::string_view kWindowDepth = "(1.0 - in.pos.z)";

std::string depth_24(std::string_view depth) {
  // Scales by 2^24, the same factor that ztexDepth divides by, so a depth of 0.5 becomes 8388608.
  return fmt::format("u32(round(clamp({}, 0.0, 1.0) * 16777216.0))", depth);
}

void emit_z_texture(ShaderText& text) {
  const ShaderConfig& config = text.config;
  // A negative stage means that no stage supplies the Z texel, and zeros are used in its place.
  const int32_t stage = z_texture_stage(config);
  std::string& body = text[kFragmentBody];
  body += fmt::format("\n    // Z texture\n    let ztexSample = clamp({}, vec4f(0.0), vec4f(1.0)) * 255.0;"
                      "\n    let ztexRaw = vec4u(round(ztexSample));",
                      stage >= 0 ? fmt::format("sampled{}", stage) : "vec4f(0.0)");
  // Indexed by the two-bit format: alpha alone, alpha over red, or red, green and blue as 24 bits.
  // Bytes 0x12, 0x34 and 0x56 in red, green and blue give 0x123456. The last two formats read the
  // same way.
  static constexpr std::string_view kValues[4] = {"ztexRaw.a", "((ztexRaw.a << 8u) | ztexRaw.r)",
                                                  "((ztexRaw.r << 16u) | (ztexRaw.g << 8u) | ztexRaw.b)",
                                                  "((ztexRaw.r << 16u) | (ztexRaw.g << 8u) | ztexRaw.b)"};
  // The low 24 bits of zTexture are a bias, and the two bits above them pick the format. The sum
  // wraps at 24 bits, so a bias of 0xFFFFFF acts as -1: with a texel of 2 it gives 1.
  body += fmt::format("\n    var ztexCoord = ({}u + {}) & 0x00ffffffu;", config.zTexture & 0xFFFFFF,
                      kValues[(config.zTexture >> 24) & 3]);
  // Operation 1 adds the fragment's own depth to the texel; the other active operations leave the
  // texel to replace it.
  if (z_texture_op(config) == 1) {
    body += fmt::format("\n    let oldZ = {};\n    ztexCoord = (ztexCoord + oldZ) & 0x00ffffffu;", depth_24(kWindowDepth));
  }
  body += "\n    let ztexDepth = f32(ztexCoord) / 16777216.0;";
}

std::string_view fog_curve(uint32_t fogType) {
  // The low three bits choose the curve, and bit 3 is handled in emit_fog. Types 1 to 3 are
  // linear. Curves 4 and 5 start at 0 and reach 1 - 2^-8, about 0.996, at fogF = 1; curves 6 and 7
  // start near 0.004 and reach exactly 1. Types 0 and 8 are refused, so emit_fog must not run for
  // them.
  switch (fogType & 7) {
    case 1: case 2: case 3: return "fogF";
    case 4: return "1.0 - exp2(-8.0 * fogF)";
    case 5: return "1.0 - exp2(-8.0 * fogF * fogF)";
    case 6: return "exp2(-8.0 * (1.0 - fogF))";
    case 7: return "exp2(-8.0 * (1.0 - fogF) * (1.0 - fogF))";
    default: refuse_shader_config("invalid fog type {}", fogType);
  }
}

void emit_fog(ShaderText& text) {
  const ShaderConfig& config = text.config;
  if (config.fogType > 15) refuse_shader_config("invalid fog type {}", config.fogType);
  // Despite its name, pad is read: it is the right shift applied to the depth when bit 3 of the
  // fog type is clear.
  text[kStructs] += "\nstruct Fog {\n    color: vec4f,\n    a: f32,\n    b: f32,\n    c: f32,\n    pad: f32,"
                    "\n    range_base: vec4f,\n    range_k: array<vec4f, 3>,\n};";
  text[kUniformMembers] += "\n    fog: Fog,";
  std::string& body = text[kFragmentBody];
  // With a Z texture active, fog uses the replaced depth. ztexCoord is a local of the same shader
  // function, so emit_z_texture has to run first.
  const std::string z = z_texture_op(config) != 0 ? "ztexCoord" : depth_24(kWindowDepth);
  body += fmt::format("\n    // Fog\n    let fogZCoord = {};", z);
  if ((config.fogType & 8) != 0) {
    body += "\n    var fogZe = ubuf.fog.a * f32(fogZCoord) / 16777216.0;";
  } else {
    body += "\n    let fogShiftedZ = fogZCoord >> u32(ubuf.fog.pad);"
            "\n    var fogZe = (ubuf.fog.a * 16777216.0) / (ubuf.fog.b - f32(fogShiftedZ));";
  }
  // Widens the fog depth towards the sides of the screen. fogOffset is 0 at the centre, giving
  // index 9 and a factor of 1 for a positive fogK; at an offset of 1 or more the index is 0. fogI1
  // can reach 10, which still lies within the 12 floats of range_k.
  if ((config.flags & 8) != 0) {
    body += R"(
    let fogOffset = (2.0 * (in.pos.x / ubuf.fog.range_base.y)) - 1.0 - ubuf.fog.range_base.x;
    let fogIndex = clamp(9.0 - abs(fogOffset) * 9.0, 0.0, 9.0);
    let fogI0 = u32(floor(fogIndex));
    let fogI1 = fogI0 + 1u;
    let fogK = mix(ubuf.fog.range_k[fogI0 >> 2u][fogI0 & 3u], ubuf.fog.range_k[fogI1 >> 2u][fogI1 & 3u], fract(fogIndex));
    fogZe = fogZe * sqrt(fogOffset * fogOffset + fogK * fogK) / fogK;)";
  }
  body += fmt::format("\n    var fogF = clamp(fogZe - ubuf.fog.c, 0.0, 1.0);\n    let fogZ = {};", fog_curve(config.fogType));
  // Fog blends colour alone; prev.a passes through unchanged to the alpha test.
  body += "\n    prev = vec4f(mix(prev.rgb, ubuf.fog.color.rgb, clamp(fogZ, 0.0, 1.0)), prev.a);";
}

// The operand must be parenthesised or start with a negation itself, or the operator would bind to
// its first term. The compare builders below keep to this.
std::string negate(const std::string& expr) { return fmt::format("!{}", expr); }
}  // namespace

AlphaCompareExpr alpha_compare(uint32_t comparison, uint32_t reference) {
  // A constant of 0 or 1 means the result is known while generating, and text is empty. With -1
  // the result depends on the pixel and text holds the expression. The folded cases rest on
  // alphaCompare lying in 0 to 255: nothing is below 0 or above 255.
  switch (comparison) {
    case 0: return {{}, 0};
    case 1: return reference == 0 ? AlphaCompareExpr{{}, 0} : AlphaCompareExpr{fmt::format("(alphaCompare < {}u)", reference), -1};
    case 2: return {fmt::format("(alphaCompare == {}u)", reference), -1};
    case 3: return reference == 255 ? AlphaCompareExpr{{}, 1} : AlphaCompareExpr{fmt::format("(alphaCompare <= {}u)", reference), -1};
    case 4: return reference == 255 ? AlphaCompareExpr{{}, 0} : AlphaCompareExpr{fmt::format("(alphaCompare > {}u)", reference), -1};
    case 5: return {fmt::format("(alphaCompare != {}u)", reference), -1};
    case 6: return reference == 0 ? AlphaCompareExpr{{}, 1} : AlphaCompareExpr{fmt::format("(alphaCompare >= {}u)", reference), -1};
    default: return {{}, 1};
  }
}

AlphaCompareExpr alpha_compare_and(const AlphaCompareExpr& a, const AlphaCompareExpr& b) {
  // A known false decides the result whatever the other side is. After that, a known true can be
  // dropped; if both are true, returning b still yields constant 1.
  if (a.constant == 0 || b.constant == 0) return {{}, 0};
  if (a.constant == 1) return b;
  if (b.constant == 1) return a;
  return {fmt::format("({} && {})", a.text, b.text), -1};
}

AlphaCompareExpr alpha_compare_combine(uint32_t op, const AlphaCompareExpr& a, const AlphaCompareExpr& b) {
  const bool constA = a.constant >= 0;
  const bool constB = b.constant >= 0;
  switch (op) {
    case 1:
      if (a.constant == 1 || b.constant == 1) return {{}, 1};
      if (a.constant == 0) return b;
      if (b.constant == 0) return a;
      return {fmt::format("({} || {})", a.text, b.text), -1};
    case 2:
    case 3: {
      const bool xnor = op == 3;
      // Inequality of the two flags is xor, and comparing that with xnor inverts it when needed: 1
      // and 0 give 1 for xor and 0 for xnor.
      if (constA && constB) return {{}, ((a.constant != b.constant) != xnor) ? 1 : 0};
      // At most one side is constant here. If neither is, known still has -1 and the full
      // expression is built below.
      const AlphaCompareExpr& known = constA ? a : b;
      const AlphaCompareExpr& other = constA ? b : a;
      if (known.constant >= 0) {
        // x xor true = !x, x xor false = x; xnor the other way round.
        const bool flips = (known.constant == 1) != xnor;
        return flips ? AlphaCompareExpr{negate(other.text), -1} : other;
      }
      return {fmt::format("({} {} {})", a.text, xnor ? "==" : "!=", b.text), -1};
    }
    default: return alpha_compare_and(a, b);
  }
}

void emit_fragment_output(ShaderText& text) {
  const ShaderConfig& config = text.config;
  const ShaderInfo& info = text.info;
  const bool zTexture = z_texture_op(config) != 0;
  // The Z texture text has to precede the fog text, which reads ztexCoord. The uniform appends
  // between here and the end of the texture loop also fix the order of those members.
  if (zTexture) emit_z_texture(text);
  if (info.usesPTTexMtx.any()) text[kUniformMembers] += "\n    postmtx: array<mat3x4f, 20>,";
  if (info.usesFog) emit_fog(text);
  if (info.usedIndMtx.any()) text[kUniformMembers] += "\n    ind_mtx: array<vec4i, 6>,";
  for (uint32_t n = 0; n < 8; ++n) {
    if (info.sampledTexCoords.test(n)) text[kUniformMembers] += fmt::format("\n    texcoord{}_scale: vec4f,", n);
  }
  for (uint32_t m = 0; m < 8; ++m) {
    if (!info.sampledTextures.test(m)) continue;
    text[kUniformMembers] += fmt::format("\n    tex{}_size_bias: vec4f,", m);
    // Bindings follow the texture number, not the count in use, so texture 3 takes 6 and 7 even
    // when lower ones are absent.
    text[kTextureBindings] += fmt::format("\n@group(2) @binding({}) var tex{}: texture_2d<f32>;"
                                          "\n@group(2) @binding({}) var tex{}_samp: sampler;",
                                          2 * m, m, 2 * m + 1, m);
  }

  std::string& body = text[kFragmentBody];
  // Unclamped stages can leave prev outside 0 to 1. Wrapping it to eight bits must come before the
  // alpha test, so that the test sees the same alpha that is written out.
  body += "\n    prev = tev_overflow_vec4f(prev);";
  const AlphaCompareConfig& ac = config.alphaCompare;
  if (ac.comp0 != 7 || ac.comp1 != 7) {
    const AlphaCompareExpr test =
        alpha_compare_combine(ac.op, alpha_compare(ac.comp0, ac.ref0), alpha_compare(ac.comp1, ac.ref1));
    // A test known to fail discards unconditionally. WGSL lets statements follow a discard, so the
    // return text stays valid. A test known to pass emits nothing.
    if (test.constant == 0) {
      body += "\n    // Alpha compare\n    discard;";
    } else if (test.constant < 0) {
      // Alpha becomes an integer from 0 to 255 so that it compares exactly with the references;
      // 0.5 becomes 128.
      body += "\n    // Alpha compare\n    let alphaCompare = u32(round(clamp(prev.a, 0.0, 1.0) * 255.0));";
      body += fmt::format("\n    if ({}) {{ discard; }}", negate(test.text));
    }
  }
  // Only shaders with a Z texture declare frag_depth; the others return a plain colour and keep
  // the rasterised depth.
  if (zTexture) {
    body += "\n    let fragDepth = 1.0 - ztexDepth;";
    text[kStructs] += "\nstruct FragmentOutput {\n    @location(0) color: vec4f,\n    @builtin(frag_depth) depth: f32,\n};";
    text[kFragmentResult] = "FragmentOutput";
    text[kFragmentReturn] = "    var out: FragmentOutput;\n    out.color = prev;\n    out.depth = fragDepth;\n    return out;";
  } else {
    text[kFragmentResult] = "@location(0) vec4f";
    text[kFragmentReturn] = "    return prev;";
  }
}
}  // namespace tessera::gx
