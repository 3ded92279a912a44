// Fragment texturing: fixed-point coordinates, the indirect stages, the TEV stages' indirect offsets and the
// per-stage texture samples.
#include <fmt/format.h>

#include "tessera/shaders/shader_stage_facts.h"
#include "tessera/shaders/shader_wgsl.h"

namespace tessera::gx {
namespace {
// texN_fixed_uv, emitted the first time it is needed; "vec2i(0)" without a coordinate.
std::string fixed_coord(ShaderText& text, int32_t t) {
  if (t < 0) return "vec2i(0)";
  // WGSL rejects a second declaration of the same name in one scope, hence the bit per coordinate.
  // The value has seven fractional bits: uv 0.5 with a scale of 64 gives 0.5 * 64 * 128 = 4096,
  // which is texel 32. Callers must ask for the name before they append the text that uses it, so
  // that the declaration lands first.
  if (!text.fixedCoordsEmitted.test(static_cast<size_t>(t))) {
    text[kFragmentDecls] += fmt::format("\n    let tex{0}_fixed_uv = vec2i(tex{0}_uv * ubuf.texcoord{0}_scale.xy * 128.0);", t);
    text.fixedCoordsEmitted.set(static_cast<size_t>(t));
  }
  return fmt::format("tex{}_fixed_uv", t);
}

void emit_indirect_stage(ShaderText& text, uint32_t l) {
  const IndStageConfig& ind = text.config.indStages[l];
  const std::string coord = fixed_coord(text, tex_coord_of(text.config, ind.texCoord));
  for (uint32_t scale : {ind.scaleS, ind.scaleT}) {
    if (scale > 8) refuse_shader_config("unhandled indirect scale {}", scale);
  }
  std::string& decls = text[kFragmentDecls];
  // Each scale step halves the coordinate: 4096 with scale 2 samples at 1024.
  decls += fmt::format("\n    // Indirect stage {0}\n    let ind{0}_sample_fixed = {1} >> vec2u({2}u, {3}u);", l, coord,
                       ind.scaleS, ind.scaleT);
  // A map outside the eight reads as zero.
  if (ind.texMap > 7) {
    decls += fmt::format("\n    let t_IndTexCoord{} = vec3i(0);", l);
    return;
  }
  decls += fmt::format(
      "\n    let t_IndTexCoord{0} = tev_byte_vec3f(textureSampleBias(tex{1}, tex{1}_samp, vec2f(ind{0}_sample_fixed) / "
      "(ubuf.tex{1}_size_bias.xy * 128.0), ubuf.tex{1}_size_bias.z).abg);",
      l, ind.texMap);
}

// The stage's indirect offset in ind{n}_offset_fixed; false when the stage has none.
bool emit_indirect_offset(ShaderText& text, uint32_t n, const TevStage& stage, int32_t texCoord) {
  const ShaderConfig& config = text.config;
  // On false no offset variable is declared for the stage, and the caller must not name it.
  if (stage.indMtx == 0 || stage.indStage >= config.numIndStages) return false;
  std::string& decls = text[kFragmentDecls];
  // Higher formats drop more low bits: 200 becomes 200, 25, 12 or 6.
  static constexpr std::string_view kShifts[4] = {"", " >> vec3u(3u)", " >> vec3u(4u)", " >> vec3u(5u)"};
  if (stage.indFormat > 3) refuse_shader_config("unhandled indirect format {}", stage.indFormat);
  decls += fmt::format("\n    var ind{}_coord = t_IndTexCoord{}{};", n, stage.indStage, kShifts[stage.indFormat]);
  if (stage.indBias != 0) {
    // Bits 0, 1 and 2 of indBias choose x, y and z, so a bias of 5 in format 0 adds (-128, 0,
    // -128).
    decls += fmt::format("\n    ind{0}_coord = ind{0}_coord + vec3i({1}, {2}, {3}) * {4};", n, stage.indBias & 1,
                         (stage.indBias >> 1) & 1, (stage.indBias >> 2) & 1, stage.indFormat == 0 ? "-128" : "1");
  }
  uint32_t k;
  if (stage.indMtx >= 1 && stage.indMtx <= 3) {
    k = stage.indMtx - 1;
    // The 2x3 matrix lies by columns in two entries: c0.xy, c0.zw and c1.xy, with the shift in
    // c1.z. indMtx 2 gives k = 1 and thus entries 2 and 3.
    decls += fmt::format(
        "\n    let ind{0}_c0 = ubuf.ind_mtx[{1}];\n    let ind{0}_c1 = ubuf.ind_mtx[{2}];"
        "\n    var ind{0}_offset_fixed = vec2i("
        "(ind{0}_c0.x * ind{0}_coord.x + ind{0}_c0.z * ind{0}_coord.y + ind{0}_c1.x * ind{0}_coord.z) >> 3u, "
        "(ind{0}_c0.y * ind{0}_coord.x + ind{0}_c0.w * ind{0}_coord.y + ind{0}_c1.y * ind{0}_coord.z) >> 3u);",
        n, 2 * k, 2 * k + 1);
  } else if ((stage.indMtx >= 5 && stage.indMtx <= 7) || (stage.indMtx >= 9 && stage.indMtx <= 11)) {
    if (texCoord < 0) return false;
    const bool s = stage.indMtx <= 7;
    // These modes scale the stage's own coordinate by one indirect component and take only the
    // shift from matrix k; indMtx 10 uses y and k = 1. A coordinate of 4096 with a component of 64
    // gives 4096 * 64 >> 8 = 1024.
    k = stage.indMtx - (s ? 5 : 9);
    decls += fmt::format("\n    var ind{0}_offset_fixed = ({1} * ind{0}_coord.{2}) >> vec2u(8u);", n,
                         fixed_coord(text, texCoord), s ? "x" : "y");
  } else {
    return false;
  }
  // The shift is signed: 2 turns 1024 into 256, -1 turns it into 2048. The select evaluates both
  // directions and returns the one that fits the sign.
  decls += fmt::format(
      "\n    let ind{0}_shift = ubuf.ind_mtx[{1}].z;"
      "\n    ind{0}_offset_fixed = select(ind{0}_offset_fixed << vec2u(u32(-ind{0}_shift)), "
      "ind{0}_offset_fixed >> vec2u(u32(ind{0}_shift)), ind{0}_shift >= 0);",
      n, 2 * k + 1);
  return true;
}

std::string wrapped(std::string_view coord, uint32_t wrap) {
  // The masks apply to units of 1/128 texel, so 8191 (wrap 3) repeats every 64 texels and 9000
  // becomes 808. Wraps above 5 pin the coordinate to 0.
  static constexpr uint32_t kMasks[6] = {0, 32767, 16383, 8191, 4095, 2047};
  if (wrap == 0) return std::string(coord);
  if (wrap <= 5) return fmt::format("({} & {})", coord, kMasks[wrap]);
  return "0";
}

// Updates t_TexCoord for stage n; returns the name of its sampling coordinate when it samples, else empty.
std::string emit_stage_indirect(ShaderText& text, uint32_t n, const TevStage& stage, int32_t texCoord, bool samples) {
  std::string& decls = text[kFragmentDecls];
  decls += fmt::format("\n    // TEV stage {} indirect", n);
  const bool offset = emit_indirect_offset(text, n, stage, texCoord);
  const std::string base = fixed_coord(text, texCoord);
  std::string value = fmt::format("vec2i({}, {})", wrapped(base + ".x", stage.indWrapS), wrapped(base + ".y", stage.indWrapT));
  if (offset) value += fmt::format(" + (ind{}_offset_fixed)", n);
  // With indAddPrev the stage builds on the value left by an earlier indirect stage, so a stage
  // that samples nothing must still update t_TexCoord.
  decls += fmt::format("\n    t_TexCoord {}= {};\n    t_TexCoord = tev_s24_fixed_vec2i(t_TexCoord);",
                       stage.indAddPrev != 0 ? "+" : "", value);
  if (!samples) return {};
  // The coordinate is captured per stage because later stages overwrite t_TexCoord.
  decls += fmt::format("\n    let ind{0}_uv = vec2f(t_TexCoord) / (ubuf.tex{1}_size_bias.xy * 128.0);", n, stage.texMap);
  return fmt::format("ind{}_uv", n);
}
}  // namespace

// Indirect samples come first because the TEV stages refer to their results. The stages then run
// in ascending order, as each may add to the coordinate that an earlier one left.
void emit_texturing(ShaderText& text) {
  const ShaderConfig& config = text.config;
  for (uint32_t l = 0; l < 4; ++l) {
    if (text.info.usedIndStages.test(l)) emit_indirect_stage(text, l);
  }
  const uint32_t count = tev_stage_count(config);
  bool anyIndirect = false;
  for (uint32_t n = 0; n < count; ++n) anyIndirect = anyIndirect || stage_uses_indirect(config, n);
  // Starting at zero lets the first indirect stage add to the previous value like the others.
  if (anyIndirect) text[kFragmentDecls] += "\n    var t_TexCoord = vec2i(0);";

  const int32_t zStage = z_texture_stage(config);
  for (uint32_t n = 0; n < count; ++n) {
    const TevStage& stage = config.tevStages[n];
    const bool indirect = stage_uses_indirect(config, n);
    const bool isZStage = static_cast<int32_t>(n) == zStage;
    const bool reads = stage_reads_texture(stage);
    if (!indirect && !isZStage && !reads) continue;
    const int32_t texCoord = stage_tex_coord(config, stage);
    // A stage that fails this test gets no sampled variable, so code that reads one has to apply
    // the same condition. The z texture stage is sampled even when stage_reads_texture is false
    // for it.
    const bool samples = stage.texMap < 8 && texCoord >= 0 && (reads || isZStage);
    std::string coord = indirect ? emit_stage_indirect(text, n, stage, texCoord, samples) : std::string();
    if (!samples) continue;
    if (coord.empty()) {
      coord = fmt::format("vec2f(tev_s24_fixed_vec2i({})) / (ubuf.tex{}_size_bias.xy * 128.0)",
                          fixed_coord(text, texCoord), stage.texMap);
    }
    text[kFragmentDecls] += fmt::format("\n    var sampled{0} = textureSampleBias(tex{1}, tex{1}_samp, {2}, ubuf.tex{1}_size_bias.z);",
                                        n, stage.texMap, coord);
  }
}
}  // namespace tessera::gx
