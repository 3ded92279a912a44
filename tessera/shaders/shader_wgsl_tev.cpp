// The TEV colour and alpha combiners in the console's integer arithmetic, with their register declarations.
#include <fmt/format.h>

#include "tessera/shaders/shader_stage_facts.h"
#include "tessera/shaders/shader_wgsl.h"

namespace tessera::gx {
namespace {
// prev comes first, so register r + 1 is named tevreg followed by r. The same offset appears in
// emit_tev_registers.
constexpr std::string_view kRegNames[4] = {"prev", "tevreg0", "tevreg1", "tevreg2"};

std::string_view reg_name(uint32_t reg) {
  if (reg > 3) refuse_shader_config("invalid tev register {}", reg);
  return kRegNames[reg];
}

char channel_letter(uint32_t channel) { return channel < 4 ? "rgba"[channel] : '?'; }

struct Swap {
  // Each member names the source component that lands in that position, so a table row of 2, 1, 0,
  // 3 reads as bgra.
  char r, g, b, a;
};
Swap swap_of(const ShaderConfig& config, uint32_t table) {
  const uint32_t* t = config.tevSwapTable[table & 3];
  return {channel_letter(t[0]), channel_letter(t[1]), channel_letter(t[2]), channel_letter(t[3])};
}

bool stage_samples_texture(const ShaderConfig& config, const TevStage& stage) {
  return config.numTexGens != 0 && stage.texMap < 8;
}

std::string alpha_bump_sel(uint32_t n, const ShaderConfig& config, const TevStage& stage) {
  // With no usable indirect stage or no selected component, the bump alpha is zero, and the checks
  // on the remaining fields are skipped.
  if (stage.indStage >= config.numIndStages || stage.indAlphaSel == 0) return "0.0";
  if (stage.indAlphaSel > 3) refuse_shader_config("invalid indTexAlphaSel {} for stage {}", stage.indAlphaSel, n);
  // The mask, chosen by the indirect format, keeps the upper bits of the coordinate byte: 0xF8
  // keeps five and 0xE0 three. Formats above 3 are refused before the table is indexed.
  static constexpr uint32_t kMasks[4] = {0xF8, 0xE0, 0xF0, 0xF8};
  if (stage.indFormat > 3) refuse_shader_config("invalid indirect format {} for stage {}", stage.indFormat, n);
  std::string text = fmt::format("(f32(u32(t_IndTexCoord{}.{}) & 0x{:X}u) / 255.0)", stage.indStage,
                                 "xyz"[stage.indAlphaSel - 1], kMasks[stage.indFormat]);
  // With mask 0xF8 the largest value is 248 / 255; this factor stretches it to exactly 1.0.
  if (stage.channel == kChannelAlphaBumpN) text = fmt::format("({} * (255.0 / 248.0))", text);
  return text;
}

// The rasterised colour or alpha a stage reads; {} in `pattern` takes the channel text.
std::string rasterised(uint32_t n, const ShaderConfig& config, const TevStage& stage, bool alphaOnly, bool vector) {
  // These channels, like the bump channels below, must be handled before color_channel, which
  // refuses them.
  if (stage.channel == kChannelNull || stage.channel == kChannelZero) return vector ? "vec3f(0.0)" : "0.0";
  if (stage.channel == kChannelAlphaBump || stage.channel == kChannelAlphaBumpN) {
    const std::string bump = alpha_bump_sel(n, config, stage);
    return vector ? fmt::format("vec3f({})", bump) : bump;
  }
  const uint32_t c = color_channel(stage.channel);
  const Swap s = swap_of(config, stage.rasSwap);
  // The swizzle comes from the stage's rasteriser swap table, which is separate from the one used
  // for texture samples. alphaOnly takes the component swapped into alpha, and vector repeats it
  // three times for a colour input.
  if (!alphaOnly) return fmt::format("rast{}.{}{}{}", c, s.r, s.g, s.b);
  return vector ? fmt::format("vec3f(rast{}.{})", c, s.a) : fmt::format("rast{}.{}", c, s.a);
}

std::string konst_color(uint32_t sel) {
  if (sel == 0) return "vec3f(1.0)";
  // Selectors 1 to 7 count down in eighths: 1 is 7/8 and 7 is 1/8.
  if (sel <= 7) return fmt::format("vec3f({}.0/8.0)", 8 - sel);
  if (sel >= 12 && sel <= 15) return fmt::format("ubuf.kcolor{}.rgb", sel - 12);
  // The low two bits pick the constant register and the group of four picks the component.
  // Selector 22 gives 22 & 3 = 2 and (22 - 16) / 4 = 1, which is kcolor2.g.
  if (sel >= 16 && sel <= 31) return fmt::format("vec3f(ubuf.kcolor{}.{})", sel & 3, "rgba"[(sel - 16) / 4]);
  refuse_shader_config("invalid kcSel {}", sel);
}

std::string konst_alpha(uint32_t sel) {
  if (sel == 0) return "1.0";
  if (sel <= 7) return fmt::format("({}.0/8.0)", 8 - sel);
  // Uses the same encoding as konst_color. Selectors 12 to 15 name whole colours there and have no
  // scalar meaning, so here they are refused.
  if (sel >= 16 && sel <= 31) return fmt::format("ubuf.kcolor{}.{}", sel & 3, "rgba"[(sel - 16) / 4]);
  refuse_shader_config("invalid kaSel {}", sel);
}
}  // namespace

std::string color_arg_reg(uint32_t arg, uint32_t n, const ShaderConfig& config, const TevStage& stage) {
  // Stands in for a texture input when the stage samples nothing: white if the configuration has
  // texture coordinates, black if it has none. alpha_arg_reg applies the same rule.
  const std::string_view missing = config.numTexGens != 0 ? "vec3f(1.0)" : "vec3f(0.0)";
  const Swap s = swap_of(config, stage.texSwap);
  switch (arg) {
    case 0: return "prev.rgb";
    case 1: return "vec3f(prev.a)";
    // Even arguments read a register's colour and odd ones repeat its alpha. Integer division
    // pairs them, so 4 and 5 both give tevreg1.
    case 2: case 4: case 6: return fmt::format("tevreg{}.rgb", arg / 2 - 1);
    case 3: case 5: case 7: return fmt::format("vec3f(tevreg{}.a)", arg / 2 - 1);
    case 8:
      return stage_samples_texture(config, stage) ? fmt::format("sampled{}.{}{}{}", n, s.r, s.g, s.b) : std::string(missing);
    case 9: return stage_samples_texture(config, stage) ? fmt::format("vec3f(sampled{}.{})", n, s.a) : std::string(missing);
    case 10: return rasterised(n, config, stage, false, true);
    case 11: return rasterised(n, config, stage, true, true);
    case 12: return "vec3f(1.0)";
    case 13: return "vec3f(0.5)";
    case 14: return konst_color(stage.kcSel);
    case 15: return "vec3f(0.0)";
    default: refuse_shader_config("invalid color arg {}", arg);
  }
}

std::string alpha_arg_reg(uint32_t arg, uint32_t n, const ShaderConfig& config, const TevStage& stage) {
  switch (arg) {
    case 0: return "prev.a";
    case 1: case 2: case 3: return fmt::format("tevreg{}.a", arg - 1);
    case 4:
      if (stage_samples_texture(config, stage)) return fmt::format("sampled{}.{}", n, swap_of(config, stage.texSwap).a);
      return config.numTexGens != 0 ? "1.0" : "0.0";
    case 5: return rasterised(n, config, stage, true, false);
    case 6: return konst_alpha(stage.kaSel);
    case 7: return "0.0";
    default: refuse_shader_config("invalid alpha arg {}", arg);
  }
}

std::string tev_op(uint32_t op, uint32_t bias, uint32_t scale, std::string_view a, std::string_view b, std::string_view c,
                   std::string_view d, std::string_view zero, std::string_view type) {
  // Operations 0 and 1 go to the integer helpers, with bias in byte units and subtraction as a
  // flag. The comparisons further down ignore both bias and scale.
  if (op == 0 || op == 1) {
    static constexpr std::string_view kBias[3] = {"0", "128", "-128"};
    if (bias > 2) refuse_shader_config("invalid tev bias {}", bias);
    if (scale > 3) refuse_shader_config("invalid tev scale {}", scale);
    return fmt::format("tev_regular_{}({}, {}, {}, {}, {}, {}u, {})", type, a, b, c, d, kBias[bias], scale,
                       op == 1 ? "true" : "false");
  }
  // Even operations test greater-than and odd ones equality. On success the result is c + d,
  // otherwise d.
  const std::string_view cmp = (op & 1) == 0 ? ">" : "==";
  switch (op) {
    case 8: case 9:
      return fmt::format("select({3}, {2}, round({0}.r * 255.0) {5} round({1}.r * 255.0)) + {4}", a, b, c, zero, d, cmp);
    case 10: case 11:
      // Packs the components into one number with red lowest: red 1 and green 2 give 1 + 2 * 256 =
      // 513. The three-component form below reaches at most 16777215, which an f32 still holds
      // exactly. Both need vectors for a and b, even when the result is a scalar alpha.
      return fmt::format(
          "select({3}, {2}, dot(round({0}.rg * 255.0), vec2f(1.0, 256.0)) {5} dot(round({1}.rg * 255.0), vec2f(1.0, 256.0))) + {4}",
          a, b, c, zero, d, cmp);
    case 12: case 13:
      return fmt::format(
          "select({3}, {2}, dot(round({0}.rgb * 255.0), vec3f(1.0, 256.0, 65536.0)) {5} "
          "dot(round({1}.rgb * 255.0), vec3f(1.0, 256.0, 65536.0))) + {4}",
          a, b, c, zero, d, cmp);
    case 14: case 15:
      // Compares component by component for colours, and as a single value for alpha.
      return fmt::format("select({3}, {2}, round({0} * 255.0) {5} round({1} * 255.0)) + {4}", a, b, c, zero, d, cmp);
    default: refuse_shader_config("unimplemented tev op {}", op);
  }
}

void emit_tev_registers(ShaderText& text) {
  const ShaderInfo& info = text.info;
  std::string& decls = text[kFragmentDecls];
  // prev is declared in both branches because the output stage reads it. When nothing loads its
  // initial value it has no uniform member and starts at zero.
  if (info.loadsTevRegColor.test(0) || info.loadsTevRegAlpha.test(0)) {
    text[kUniformMembers] += "\n    tevprev: vec4f,";
    decls += "\n    var prev = ubuf.tevprev;";
  } else {
    decls += "\n    var prev: vec4f;";
  }
  for (uint32_t r = 0; r < 3; ++r) {
    // Colour and alpha share one vector, so loading either half needs the uniform. A register that
    // is written but not loaded gets a plain declaration, and one that is neither gets none.
    if (info.loadsTevRegColor.test(r + 1) || info.loadsTevRegAlpha.test(r + 1)) {
      text[kUniformMembers] += fmt::format("\n    tevreg{}: vec4f,", r);
      decls += fmt::format("\n    var tevreg{0} = ubuf.tevreg{0};", r);
    } else if (info.writesTevRegColor.test(r + 1) || info.writesTevRegAlpha.test(r + 1)) {
      decls += fmt::format("\n    var tevreg{}: vec4f;", r);
    }
  }
}

void emit_tev_stages(ShaderText& text) {
  const ShaderConfig& config = text.config;
  std::string& body = text[kFragmentBody];
  const uint32_t count = tev_stage_count(config);
  for (uint32_t n = 0; n < count; ++n) {
    const TevStage& stage = config.tevStages[n];
    body += fmt::format("\n    // TEV stage {}", n);
    std::string a = color_arg_reg(stage.colorA, n, config, stage);
    std::string b = color_arg_reg(stage.colorB, n, config, stage);
    const bool alphaReadsColors = stage.alphaOp >= 8 && stage.alphaOp <= 13;
    // Alpha operations 8 to 13 compare the stage's colour inputs. The inputs are saved before the
    // colour result is written, because that write may replace a register they read, such as
    // prev.rgb, and the alpha half would then see the new colour.
    if (alphaReadsColors) {
      body += fmt::format("\n    let tev_stage{0}_color_a = {1};\n    let tev_stage{0}_color_b = {2};", n, a, b);
      a = fmt::format("tev_stage{}_color_a", n);
      b = fmt::format("tev_stage{}_color_b", n);
    }
    const std::string c = color_arg_reg(stage.colorC, n, config, stage);
    const std::string d = color_arg_reg(stage.colorD, n, config, stage);
    const auto wrap3 = [](std::string_view x) { return fmt::format("tev_overflow_vec3f({})", x); };
    // Inputs a, b and c wrap to eight bits, but d keeps its wider range: a register holding 256 /
    // 255 reads as 0 through a and as 256 / 255 through d.
    std::string color = tev_op(stage.colorOp, stage.colorBias, stage.colorScale, wrap3(a), wrap3(b), wrap3(c), d,
                               "vec3(0)", "vec3f");
    // Without the clamp flag the result is still limited to -1024 to 1023 in byte units, the range
    // of an 11-bit signed integer.
    color = stage.colorClamp != 0 ? fmt::format("clamp({}, vec3f(0.0), vec3f(1.0))", color)
                                  : fmt::format("clamp({}, vec3f(-1024.0 / 255.0), vec3f(1023.0 / 255.0))", color);
    // Writes the colour and keeps the register's alpha, so the alpha combiner that follows still
    // reads the values from before this stage.
    body += fmt::format("\n    {0} = vec4f({1}, {0}.a);", reg_name(stage.colorOutReg), color);

    const auto wrap1 = [](std::string_view x) { return fmt::format("tev_overflow_f32({})", x); };
    // When the colours are compared, a and b hold the names of the saved values, and the stage's
    // own alphaA and alphaB selectors go unused.
    const std::string aa = alphaReadsColors ? wrap3(a) : wrap1(alpha_arg_reg(stage.alphaA, n, config, stage));
    const std::string ab = alphaReadsColors ? wrap3(b) : wrap1(alpha_arg_reg(stage.alphaB, n, config, stage));
    std::string alpha = tev_op(stage.alphaOp, stage.alphaBias, stage.alphaScale, aa, ab,
                               wrap1(alpha_arg_reg(stage.alphaC, n, config, stage)),
                               alpha_arg_reg(stage.alphaD, n, config, stage), "0.0", "f32");
    alpha = stage.alphaClamp != 0 ? fmt::format("clamp({}, 0.0, 1.0)", alpha)
                                  : fmt::format("clamp({}, -1024.0 / 255.0, 1023.0 / 255.0)", alpha);
    body += fmt::format("\n    {}.a = {};", reg_name(stage.alphaOutReg), alpha);
  }
  // Without stages prev keeps its starting value.
  if (count == 0) return;
  // The output stage reads prev, so the last stage's results are copied there if they went to
  // another register. Colour and alpha can have different destinations and are handled separately.
  const TevStage& last = config.tevStages[count - 1];
  if (last.colorOutReg != 0) body += fmt::format("\n    prev = vec4f({}.rgb, prev.a);", reg_name(last.colorOutReg));
  if (last.alphaOutReg != 0) body += fmt::format("\n    prev.a = {}.a;", reg_name(last.alphaOutReg));
}
}  // namespace tessera::gx
