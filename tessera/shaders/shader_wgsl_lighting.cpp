// Colour channels: material and ambient sources and the GX lighting equation in 8-bit integer steps.
#include <fmt/format.h>

#include "tessera/shaders/shader_stage_facts.h"
#include "tessera/shaders/shader_wgsl.h"

namespace tessera::gx {
namespace {
// The vertex colour a channel reads: channel 1 takes colour 1 only when both colours are present.
std::string vertex_color(const ShaderConfig& config, uint32_t channel) {
  // When colour 1 is the sole colour present, channel 0 reads it and channel 1 gets white.
  const bool clr0 = attr_present(config, 11);
  const bool clr1 = attr_present(config, 12);
  if (channel == 0) return clr0 ? "in_clr0" : clr1 ? "in_clr1" : "vec4f(1.0)";
  return clr0 && clr1 ? "in_clr1" : "vec4f(1.0)";
}

std::string source_color(const ShaderConfig& config, uint32_t source, uint32_t channel, std::string_view alpha,
                         std::string_view kind) {
  // Yields names such as ubuf.cc0_mat or ubuf.cc1a_amb. emit_color_channels declares these members
  // under the same conditions, so the two must change together or the shader refers to an
  // undeclared member.
  if (source == 0) return fmt::format("ubuf.cc{}{}_{}", channel, alpha, kind);
  if (source == 1) return vertex_color(config, channel);
  return {};
}

std::string attenuation(const ColorChannelConfig& control) {
  // The returned text runs inside the light loop of lighting_func and relies on its ldir, dist,
  // dist2 and attn. An unlisted function adds no text, so attn keeps the zero that WGSL gives an
  // uninitialised variable.
  switch (control.attnFn) {
    case 0:
      // This form takes its angle from the normal and light.dir, and drops to zero when the
      // surface faces away from the light. Distance plays no part: dist_att is a second polynomial
      // in the same attn. When it evaluates to zero, the outer select replaces the quotient with 1
      // or 0, depending on the sign of cos_attn.
      return fmt::format(
          "\n            attn = select(0.0, max(0.0, dot(mv_nrm, light.dir)), dot(mv_nrm, ldir) >= 0.0);"
          "\n            var cos_attn = dot(light.cos_att, vec3f(1.0, attn, attn * attn));"
          "\n            var dist_attn = {};"
          "\n            attn = select(select(0.0, 1.0, cos_attn > 0.0), max(0.0, cos_attn / dist_attn), dist_attn != 0.0);",
          control.diffFn == 0 ? "dot(light.dist_att, vec3f(1.0, attn, attn * attn))"
                              : "dot(normalize(light.dist_att), vec3f(1.0, attn, attn * attn))");
    case 1:
      return "\n            let cosine = max(0.0, dot(ldir, light.dir));"
             "\n            let cos_attn = dot(light.cos_att, vec3f(1.0, cosine, cosine * cosine));"
             "\n            let dist_attn = dot(light.dist_att, vec3f(1.0, dist, dist2));"
             "\n            attn = max(0.0, cos_attn / dist_attn);";
    case 2: return "\n            attn = 1.0;";
    default: return {};
  }
}

// Diffuse function 3 is reserved; it clamps like 2.
std::string_view diffuse(uint32_t diffFn) {
  // Function 1 keeps negative values, so a light behind the surface subtracts from the sum.
  // lighting_func clamps after the last light, not per light, and so preserves that effect.
  switch (diffFn) {
    case 0: return "1.0";
    case 1: return "dot(ldir, mv_nrm)";
    default: return "max(0.0, dot(ldir, mv_nrm))";
  }
}
}  // namespace

std::string lighting_func(const ShaderConfig& config, const ColorChannelConfig& control, uint32_t channel, bool alpha) {
  const std::string_view suffix = alpha ? "a" : "";
  const std::string target = fmt::format("out.cc{}", channel);
  const std::string material = source_color(config, control.matSrc, channel, suffix, "mat");
  // Without lighting the material is just rounded to 8-bit steps, and neither the ambient source
  // nor the lights are read.
  if (control.lightingEnabled == 0) {
    if (alpha) return fmt::format("\n    {0}.a = f32(i32(round({1}.a * 255.0))) / 255.0;", target, material);
    return fmt::format("\n    {0} = vec4f(vec3f(vec3i(round({1}.rgb * 255.0))) / 255.0, 1.0);", target, material);
  }
  const std::string ambient = source_color(config, control.ambSrc, channel, suffix, "amb");
  const std::string_view itype = alpha ? "i32" : "vec3i";
  const std::string_view sel = alpha ? "a" : "rgb";
  const std::string_view shift7 = alpha ? "7u" : "vec3u(7u)";
  const std::string_view shift8 = alpha ? "8u" : "vec3u(8u)";
  // For attenuation function 2, a light exactly at the vertex uses the normal as its direction.
  // WGSL's select evaluates both operands, so the divisor is also held above zero.
  const std::string ldir = control.attnFn == 2 ? "\n            ldir = select(mv_nrm, ldir / max(dist, 1e-20), dist > 0.0);"
                                               : "\n            ldir = ldir / dist;";
  // The block has its own braces because up to four of them land in one vertex function and reuse
  // the names lighting, lacc and material. Bit i of the light state enables light i, and each
  // contribution is rounded to an integer before it is added.
  std::string out = fmt::format(
      "\n    {{\n        var lighting = {0}(round({1}.{2} * 255.0));"
      "\n        for (var i = 0u; i < 8u; i = i + 1u) {{"
      "\n            if ((ubuf.lightState{3}{4} & (1u << i)) == 0u) {{ continue; }}"
      "\n            let light = ubuf.lights[i];"
      "\n            var ldir = light.pos - mv_pos;"
      "\n            let dist2 = dot(ldir, ldir);"
      "\n            let dist = sqrt(dist2);{5}"
      "\n            var attn: f32;{6}"
      "\n            let diff = {7};"
      "\n            lighting = lighting + {0}(round(attn * diff * light.color.{2} * 255.0));"
      "\n        }}"
      "\n        let lacc = clamp(lighting, {0}(0), {0}(255));"
      "\n        let material = {0}(round({8}.{2} * 255.0));",
      itype, ambient, sel, channel, suffix, ldir, attenuation(control), diffuse(control.diffFn), material);
  // lacc + (lacc >> 7) maps 255 to 256, so full light returns the material unchanged. Material 200
  // with lacc 128 gives 200 * 129 >> 8 = 100.
  if (alpha) {
    out += fmt::format("\n        {}.a = f32((material * (lacc + (lacc >> {}))) >> {}) / 255.0;", target, shift7, shift8);
  } else {
    out += fmt::format("\n        {} = vec4f(vec3f((material * (lacc + (lacc >> {}))) >> {}) / 255.0, 1.0);", target,
                       shift7, shift8);
  }
  return out + "\n    }";
}

uint32_t color_channel(uint32_t channel) {
  // The refusing cases have no break or return, so this relies on refuse_shader_config not
  // returning.
  switch (channel) {
    case 0: case 2: case 4: return 0;
    case 1: case 3: case 5: return 1;
    case 6: refuse_shader_config("unimplemented color channel {}", "GX_COLOR_ZERO");
    case 7: refuse_shader_config("unimplemented color channel {}", "GX_ALPHA_BUMP");
    case 8: refuse_shader_config("unimplemented color channel {}", "GX_ALPHA_BUMPN");
    case 0xFF: refuse_shader_config("unimplemented color channel {}", "GX_COLOR_NULL");
    default: refuse_shader_config("unimplemented color channel GXChannelID({})", channel);
  }
}

void emit_color_channels(ShaderText& text) {
  const ShaderConfig& config = text.config;
  if (text.info.usesLighting) {
    // In WGSL a vec3f aligns to 16 bytes, so the members start at 0, 16, 32, 48 and 64 and one
    // Light takes 80 bytes. Data written to the buffer must include that padding.
    text[kStructs] += "\nstruct Light {\n    pos: vec3f,\n    dir: vec3f,\n    color: vec4f,\n    cos_att: vec3f,\n    dist_att: vec3f,\n};";
    text[kUniformMembers] += "\n    lights: array<Light, 8>,\n    lightState0: u32,\n    lightState1: u32,"
                             "\n    lightState0a: u32,\n    lightState1a: u32,";
  }
  for (uint32_t c = 0; c < 2; ++c) {
    if (!text.info.sampledColorChannels.test(c)) continue;
    // Controls c and c + 2 are the colour and alpha halves of channel c: channel 1 visits 1 and 3.
    // The order of these appends also sets the order of the uniform members.
    for (uint32_t control = c; control < 4; control += 2) {
      const ColorChannelConfig& cc = config.colorChannels[control];
      const std::string_view suffix = control >= 2 ? "a" : "";
      if (cc.lightingEnabled != 0 && cc.ambSrc == 0) text[kUniformMembers] += fmt::format("\n    cc{}{}_amb: vec4f,", c, suffix);
      if (cc.matSrc == 0) text[kUniformMembers] += fmt::format("\n    cc{}{}_mat: vec4f,", c, suffix);
    }
    text[kVaryings] += fmt::format("\n    @location({}) cc{}: vec4f,", text.nextLocation++, c);
    // Colour must come first: it assigns the whole vector with alpha 1.0, and the alpha text then
    // replaces just that component.
    text[kVertexOutputs] += lighting_func(config, config.colorChannels[c], c, false);
    text[kVertexOutputs] += lighting_func(config, config.colorChannels[c + 2], c, true);
    // The TEV stages read this copy by the name rast0 or rast1.
    text[kFragmentDecls] += fmt::format("\n    var rast{0} = in.cc{0};", c);
  }
}
}  // namespace tessera::gx
