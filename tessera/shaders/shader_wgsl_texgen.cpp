// Texture-coordinate generation: source, matrix, projection, bump offsets, post transform and the hand-over
// to the fragment stage.
#include <fmt/format.h>

#include <algorithm>

#include "tessera/shaders/shader_stage_facts.h"
#include "tessera/shaders/shader_wgsl.h"

namespace tessera::gx {
namespace {
// An absent coordinate reads as zero, because emit_vertex_stage declares the in_tex names only for
// attributes that are present and any other name would not compile.
std::string tex_coord_input(const ShaderConfig& config, uint32_t k) {
  return attr_present(config, GX_VA_TEX0 + k) ? fmt::format("in_tex{}_uv", k) : "vec2f(0.0, 0.0)";
}

// Builds the WGSL expression for the untransformed input of coordinate n, which emit_tex_coords
// stores as a vec4f. Sources are widened with ones, so a texture coordinate arrives as (s, t, 1,
// 1).
std::string source_vector(const ShaderText& text, uint32_t n, const TexGenConfig& texGen) {
  const ShaderConfig& config = text.config;
  const uint32_t src = texGen.src;
  if (src == 0) {
    if (!attr_present(config, GX_VA_POS)) refuse_shader_config("unmapped vtx attr {}", uint32_t{GX_VA_POS});
    return "vec4f(in_pos, 1.0)";
  }
  if (src == 1) return fmt::format("vec4f({}, 1.0)", vtx_attr(config, GX_VA_NRM));
  if (src == 2 || src == 3) {
    return fmt::format("vec4f({}, 1.0)", normal_group_load(text, src - 1, attribute_vidx(config)));
  }
  if (src >= 4 && src <= 11) return fmt::format("vec4f({}, 1.0, 1.0)", tex_coord_input(config, src - 4));
  if (src == 19 || src == 20) return fmt::format("vec4f({}.rgb, 1.0)", vtx_attr(config, src - 19 + 11));
  if (src == 21) return fmt::format("vec4f({}, 1.0, 1.0)", tex_coord_input(config, n));
  // Source 12 stands for coordinate 0, 13 for coordinate 1 and so on. This loads only the vertex
  // input; bump_transform swaps in the generated result when there is one.
  if (is_bump_texgen(texGen) && is_texcoord_result_src(src)) return fmt::format("vec4f({}, 1.0, 1.0)", tex_coord_input(config, src - 12));
  refuse_shader_config("unhandled tcg src {}", src);
}

// Emboss: the base coordinate shifted by the light direction along the binormal and tangent. The base is the
// generated coordinate of the source texgen when it was generated before, else that texgen's vertex input.
std::string bump_transform(const ShaderText& text, uint32_t n, const TexGenConfig& texGen) {
  std::string base = fmt::format("tc{}.xy", n);
  if (is_texcoord_result_src(texGen.src)) {
    const uint32_t k = texGen.src - 12;
    // Coordinates are emitted in ascending order and unsampled ones are skipped, so the other
    // texgen's _proj variable exists only when both tests hold. With n = 2 and source 12 the base
    // is tc0_proj.xy if coordinate 0 is sampled, otherwise tc2.xy.
    if (k < n && text.info.sampledTexCoords.test(k)) base = fmt::format("tc{}_proj.xy", k);
  }
  const std::string_view vidx = attribute_vidx(text.config);
  // Texgen type 2 uses light 0, type 3 light 1. The 0.0 in w keeps the matrix's translation out of
  // the two direction vectors.
  return fmt::format(
      "\n    let tc{0}_ldir = normalize(ubuf.lights[{1}].pos - mv_pos);"
      "\n    let tc{0}_b = vec4f({2}, 0.0) * {5};"
      "\n    let tc{0}_t = vec4f({3}, 0.0) * {5};"
      "\n    var tc{0}_tmp = vec3f({4} + vec2f(dot(tc{0}_ldir, tc{0}_b), dot(tc{0}_ldir, tc{0}_t)), 1.0);",
      n, texGen.type - 2, normal_group_load(text, 1, vidx), normal_group_load(text, 2, vidx), base,
      nrm_matrix(text, "in_pnmtxidx"));
}

std::string matrix_transform(const ShaderText& text, uint32_t n, const TexGenConfig& texGen) {
  std::string out;
  // A per-vertex matrix index wins over the configured matrix. It is still a raw row number,
  // unlike in_pnmtxidx, so it is divided by 3 here: 33 selects matrix 11.
  if (text.info.indexedAttrs.test(tex_mtx_idx_attr(n))) {
    out = fmt::format("\n    var tc{0}_tmp = tc{0} * {1};", n, postex_matrix(text, fmt::format("in_texmtxidx{} / 3u", n)));
  } else if (texGen.mtx == kIdentityTexMtx) {
    out = fmt::format("\n    var tc{0}_tmp = tc{0}.xyz;", n);
  } else if (texGen.mtx > kIdentityTexMtx) {
    // A value past the texture matrices: the per-vertex lists hold all 20 matrices; the last one stands in.
    out = fmt::format("\n    var tc{0}_tmp = tc{0} * ubuf.postex_mtx[{1}u];", n, std::min<uint32_t>(texGen.mtx / 3, 19));
  } else {
    // The uniform array holds postexMtxCount matrices, so the matrix number is translated to its
    // slot there; mtx 30 looks up postexMtxSlot[10].
    out = fmt::format("\n    var tc{0}_tmp = tc{0} * ubuf.postex_mtx[{1}];", n, text.info.postexMtxSlot[texGen.mtx / 3]);
  }
  if (texGen.type == 1) out += fmt::format("\n    tc{}_tmp.z = 1.0f;", n);
  return out;
}

std::string line_offsets(uint32_t mode, uint32_t n) {
  const std::string test = fmt::format("(ubuf.line_texcoord_mask & {}u) != 0u", 1u << n);
  // Of a point's corners, 0 stays put, 1 moves in s, 2 in t and 3 in both. In the line modes
  // below, only the odd corners, those on one side of the line, move, and only in t.
  if (mode == 3) {
    return fmt::format(
        "\n    if ({1}) {{"
        "\n        tc{0}_proj.x = tc{0}_proj.x + select(0.0, ubuf.line_tex_offset, (vidx & 1u) == 1u);"
        "\n        tc{0}_proj.y = tc{0}_proj.y + select(0.0, ubuf.line_tex_offset, vidx >= 2u);"
        "\n    }}",
        n, test);
  }
  return fmt::format("\n    if ({1} && (vidx & 1u) == 1u) {{ tc{0}_proj.y = tc{0}_proj.y + ubuf.line_tex_offset; }}", n, test);
}
}  // namespace

// Call this before emit_texturing, whose fixed-point coordinates read the tex uv variables
// declared here. The vertex code uses mv_pos and the in_ names from emit_vertex_stage, so
// kVertexOutputs has to follow kVertexBody in the finished shader.
void emit_tex_coords(ShaderText& text) {
  const ShaderConfig& config = text.config;
  for (uint32_t n = 0; n < 8; ++n) {
    if (!text.info.sampledTexCoords.test(n)) continue;
    const TexGenConfig& texGen = config.texGens[n];
    const bool projected = texGen.type == 0;
    text[kVaryings] += fmt::format("\n    @location({}) tex{}_{}: {},", text.nextLocation++, n, projected ? "uvw" : "uv",
                                   projected ? "vec3f" : "vec2f");
    std::string& body = text[kVertexOutputs];
    body += fmt::format("\n    var tc{} = {};", n, source_vector(text, n, texGen));
    if (texGen.inputAB11 == 1) body += fmt::format("\n    tc{}.z = 1.0;", n);
    if (is_matrix_texgen(texGen)) {
      body += matrix_transform(text, n, texGen);
    } else if (is_bump_texgen(texGen)) {
      body += bump_transform(text, n, texGen);
    } else {
      // Colour-based (SRTG) and the undefined types take the source's first two components.
      body += fmt::format("\n    var tc{0}_tmp = vec3f(tc{0}.xy, 1.0f);", n);
    }
    if (dual_tex_transform(config)) {
      if (texGen.normalize != 0) body += fmt::format("\n    tc{0}_tmp = normalize(tc{0}_tmp);", n);
      if (texGen.postMtx != kIdentityPostMtx) {
        // Post matrices are numbered from 64 in steps of three: 64 gives postmtx[0], 67 gives
        // postmtx[1].
        body += fmt::format("\n    var tc{0}_proj = vec4f(tc{0}_tmp.xyz, 1.0) * ubuf.postmtx[{1}];", n,
                            (static_cast<int64_t>(texGen.postMtx) - 64) / 3);
      } else {
        body += fmt::format("\n    var tc{0}_proj = tc{0}_tmp;", n);
      }
    } else {
      body += fmt::format("\n    var tc{0}_proj = tc{0}_tmp;", n);
    }
    // With z at 0 there is nothing to divide by: (3, 1, 0) becomes (1, 0.5, 0), and z stays 0 so
    // that the fragment code below skips the division.
    if (is_matrix_texgen(texGen)) {
      body += fmt::format(
          "\n    if (tc{0}_proj.z == 0.0) {{"
          "\n        tc{0}_proj = vec3f(clamp(tc{0}_proj.xy / 2.0, vec2f(-1.0), vec2f(1.0)), tc{0}_proj.z);"
          "\n    }}",
          n);
    }
    if (primitive_mode(config) != 0) body += line_offsets(primitive_mode(config), n);
    if (projected) {
      body += fmt::format("\n    out.tex{0}_uvw = tc{0}_proj.xyz;", n);
      // Dividing per fragment, after interpolation, keeps a projected texture correct across the
      // triangle. The select returns the undivided xy where z is 0.
      text[kFragmentDecls] += fmt::format(
          "\n    var tex{0}_uv = select(in.tex{0}_uvw.xy / in.tex{0}_uvw.z, in.tex{0}_uvw.xy, in.tex{0}_uvw.z == 0.0);", n);
    } else {
      body += fmt::format("\n    out.tex{0}_uv = tc{0}_proj.xy;", n);
      text[kFragmentDecls] += fmt::format("\n    var tex{0}_uv = in.tex{0}_uv.xy;", n);
    }
  }
}
}  // namespace tessera::gx
