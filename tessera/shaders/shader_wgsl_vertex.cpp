// The vertex stage: raw attribute fetches from the storage buffers, position with line and point expansion,
// pixel-centre correction and the normal.
#include <fmt/format.h>

#include <algorithm>

#include "tessera/shaders/shader_stage_facts.h"
#include "tessera/shaders/shader_wgsl.h"

namespace tessera::gx {
namespace {
std::string fetch_attr(const ShaderText& text, const AttrConfig& attr, std::string_view buffer, std::string_view address,
                       bool le, uint32_t countOverride) {
  // The override lets nine-component normals be read three at a time; 0 means the attribute's own
  // count.
  const uint32_t count = countOverride != 0 ? countOverride : attr.componentCount;
  const std::string_view order = le ? "true" : "false";
  switch (attr.compType) {
    case GX_U8: case GX_S8: case GX_U16: case GX_S16: {
      static constexpr std::string_view kKinds[] = {"u8", "s8", "u16", "s16"};
      return buffer_call(text.dialect, fmt::format("fetch_{}_{}", kKinds[attr.compType], count), buffer,
                         fmt::format("{}, {}u, {}", address, attr.frac, order));
    }
    case GX_F32:
      return buffer_call(text.dialect, fmt::format("fetch_f32_{}", count), buffer, fmt::format("{}, {}", address, order));
    case GX_RGBA8: {
      // Four unorm bytes, of which the attribute takes its own count, as every other type gives it.
      static constexpr std::string_view kComponents[] = {".x", ".xy", ".xyz", ""};
      // The unpacked value is a vec4f, which the swizzle cuts to the wanted count, 2 giving .xy.
      // The clamp keeps counts such as 0 or 9 inside the table.
      return fmt::format("unpack4x8unorm({}){}", buffer_call(text.dialect, "load_u32_raw", buffer, address),
                         kComponents[std::clamp<uint32_t>(count, 1, 4) - 1]);
    }
    default: refuse_shader_config("fetch_attr: Unimplemented {}", static_cast<GXCompType>(attr.compType));
  }
}

std::string fetch_color_attr(const ShaderText& text, const AttrConfig& attr, std::string_view buffer,
                             std::string_view address, bool le) {
  // For colours compType numbers the colour formats instead, so 0 is RGB565 here but U8 in
  // fetch_attr.
  static constexpr std::string_view kFetchers[] = {"fetch_rgb565", "fetch_rgb8", "fetch_rgbx8",
                                                   "fetch_rgba4",  "fetch_rgba6", "fetch_rgba8"};
  if (attr.compType > 5) refuse_shader_config("fetch_color_attr: Unimplemented {}", static_cast<GXCompType>(attr.compType));
  return buffer_call(text.dialect, kFetchers[attr.compType], buffer, fmt::format("{}, {}", address, le ? "true" : "false"));
}

std::string direct_address(const ShaderConfig& config, uint32_t attr, std::string_view vidx) {
  return fmt::format("ubuf.vtx_start + {} * {}u + {}u", vidx, config.vertexStride, config.vtxAttrs[attr].offset);
}

// Where an attribute's data lies: in vbuf for direct data, in abuf through the index for indexed data.
struct DataPlace {
  std::string buffer;
  std::string address;
  bool le;
};

// The index is read big-endian even when the array it points into is little-endian. Callers have
// to rule out direct data first, since every type but GX_INDEX16 is read as one byte.
std::string index_read(const ShaderText& text, uint32_t attr, std::string_view indexAddress) {
  if (text.config.vtxAttrs[attr].attrType == GX_INDEX16) {
    return buffer_call(text.dialect, "raw_fetch_u16_1", "vbuf", fmt::format("{}, false", indexAddress));
  }
  return buffer_call(text.dialect, "raw_fetch_u8_1", "vbuf", indexAddress);
}

// indexAddress is where the attribute sits in the vertex. Direct data is read right there;
// otherwise the index found there is followed, index 5 with stride 12 landing 60 past the start of
// the array.
DataPlace data_place(const ShaderText& text, uint32_t attr, std::string_view indexAddress) {
  const AttrConfig& config = text.config.vtxAttrs[attr];
  if (config.attrType == GX_DIRECT) return {"vbuf", std::string(indexAddress), false};
  if (attr < GX_VA_POS || attr > GX_VA_TEX7) refuse_shader_config("attr_load: Unimplemented {}", static_cast<GXAttr>(attr));
  return {"abuf",
          fmt::format("{} + {} * {}u", array_start_element(text.dialect, attr - GX_VA_POS),
                      index_read(text, attr, indexAddress), config.arrayStride),
          config.arrayLittleEndian != 0};
}

constexpr uint32_t kNbtCount = 9;
constexpr uint32_t kNbtIndexCount = 3;
}  // namespace

// Gives the name that emit_vertex_stage declares for a present attribute, or a constant for an
// absent one. Positions and texture matrix indices have no such constant and are refused.
std::string vtx_attr(const ShaderConfig& config, uint32_t attr) {
  if (attr >= kAttrCount) refuse_shader_config("unhandled vtx attr {}", static_cast<GXAttr>(attr));
  if (attr_present(config, attr)) {
    if (attr == GX_VA_PNMTXIDX) return "in_pnmtxidx";
    if (attr <= 8) return fmt::format("in_texmtxidx{}", attr - 1);
    if (attr == GX_VA_POS) return "in_pos";
    if (attr == GX_VA_NRM) return "in_nrm";
    if (attr == 11 || attr == 12) return fmt::format("in_clr{}", attr - 11);
    if (attr <= GX_VA_TEX7) return fmt::format("in_tex{}_uv", attr - 13);
    refuse_shader_config("unhandled vtx attr {}", static_cast<GXAttr>(attr));
  }
  if (attr == GX_VA_NRM) return "vec3f(1.0, 0.0, 0.0)";
  // This is used undivided, so the uniform must hold a matrix number, not a row number as the
  // vertex data does.
  if (attr == GX_VA_PNMTXIDX) return "ubuf.current_pnmtx";
  if (attr == 11 || attr == 12) return "vec4f(1.0)";
  if (attr >= 13 && attr <= GX_VA_TEX7) return "vec2f(0.0, 0.0)";
  refuse_shader_config("unmapped vtx attr {}", attr);
}

std::string attr_load(const ShaderText& text, uint32_t attr, std::string_view vidx) {
  const ShaderConfig& config = text.config;
  if (!attr_present(config, attr)) return vtx_attr(config, attr);
  const AttrConfig& a = config.vtxAttrs[attr];
  const DataPlace place = data_place(text, attr, direct_address(config, attr, vidx));
  if (attr == GX_VA_PNMTXIDX) {
    // The stored value counts matrix rows: 6 selects matrix 2. Texture matrix indices stay raw and
    // are divided where matrix_transform uses them.
    return fmt::format("({} / 3u)", buffer_call(text.dialect, "raw_fetch_u8_1", place.buffer, place.address));
  }
  if (attr <= 8) return buffer_call(text.dialect, "raw_fetch_u8_1", place.buffer, place.address);
  if (attr == GX_VA_POS) {
    const std::string value = fetch_attr(text, a, place.buffer, place.address, place.le, 0);
    return a.componentCount == 2 ? fmt::format("vec3f({}, 0.0)", value) : value;
  }
  if (attr == GX_VA_NRM) {
    // With nine components only the first vector is taken; the other two come from
    // normal_group_load.
    return fetch_attr(text, a, place.buffer, place.address, place.le, a.componentCount == kNbtCount ? 3 : 0);
  }
  if (attr == 11 || attr == 12) return fetch_color_attr(text, a, place.buffer, place.address, place.le);
  const std::string value = fetch_attr(text, a, place.buffer, place.address, place.le, 0);
  return a.componentCount == 1 ? fmt::format("vec2f({}, 0.0)", value) : value;
}

// Group 0 is the normal, 1 the binormal and 2 the tangent. When the attribute does not carry all
// three, each group gets the plain normal, or the constant if that is absent too.
std::string normal_group_load(const ShaderText& text, uint32_t group, std::string_view vidx) {
  const ShaderConfig& config = text.config;
  const AttrConfig& a = config.vtxAttrs[GX_VA_NRM];
  if (!attr_present(config, GX_VA_NRM) || a.componentCount != kNbtCount) return attr_load(text, GX_VA_NRM, vidx);
  const std::string base = direct_address(config, GX_VA_NRM, vidx);
  if (a.indexCount == kNbtIndexCount && a.attrType != GX_DIRECT) {
    const uint32_t indexStep = a.attrType == GX_INDEX16 ? 2 : 1;
    // Each vector has its own index in the vertex; with 16-bit indices that of group 2 lies 4
    // bytes on.
    const DataPlace place = data_place(text, GX_VA_NRM, fmt::format("({} + {}u)", base, group * indexStep));
    return fetch_attr(text, a, place.buffer, place.address, place.le, 3);
  }
  if (a.compType > GX_F32) refuse_shader_config("attr_comp_type_size: Unimplemented {}", static_cast<GXCompType>(a.compType));
  // Byte sizes in compType order, kept in range by the check above. The three vectors lie one
  // after another from a single place: with S16, group 2 starts 2 * 3 * 2 = 12 bytes in.
  static constexpr uint32_t kSizes[] = {1, 1, 2, 2, 4};
  const DataPlace place = data_place(text, GX_VA_NRM, base);
  const std::string address = fmt::format("({} + {}u)", place.address, group * 3 * kSizes[a.compType]);
  return fetch_attr(text, a, place.buffer, address, place.le, 3);
}

// The index may come from vertex data, so it is clamped to the last matrix of the array.
// postexMtxCount must be at least 1.
std::string postex_matrix(const ShaderText& text, std::string_view index) {
  return fmt::format("ubuf.postex_mtx[min({}, {}u)]", index, text.info.postexMtxCount - 1);
}
std::string nrm_matrix(const ShaderText& text, std::string_view index) {
  return fmt::format("ubuf.nrm_mtx[min({}, {}u)]", index, text.info.nrmMtxCount - 1);
}

// In the line and point modes vidx is a corner of the expanded shape, and in_vidx is the vertex
// whose data that corner loads.
std::string_view attribute_vidx(const ShaderConfig& config) { return primitive_mode(config) == 0 ? "vidx" : "in_vidx"; }

namespace {
void require_position(const ShaderConfig& config) {
  if (!attr_present(config, GX_VA_POS)) refuse_shader_config("unmapped vtx attr {}", uint32_t{GX_VA_POS});
}

// Every corner loads both ends, because kLinePosition needs the direction between them. The chosen
// end is then given the names that the other modes use, so the normal and the texgens find it
// there.
void emit_line_ends(ShaderText& text, uint32_t mode) {
  std::string& body = text[kVertexBody];
  // Corners 0 and 1 belong to end a, 2 and 3 to end b. Instance 3 joins vertices 6 and 7 in mode 1
  // (separate lines), and 3 and 4 in mode 2 (a strip).
  body += fmt::format(
      "\n    let use_b = vidx >= 2u;\n    let vidx_a = iidx * {}u;\n    let vidx_b = vidx_a + 1u;"
      "\n    let in_vidx = select(vidx_a, vidx_b, use_b);",
      mode == 1 ? 2 : 1);
  for (std::string_view end : {"a", "b"}) {
    const std::string vidx = fmt::format("vidx_{}", end);
    body += fmt::format("\n    let pos_{} = {};", end, attr_load(text, GX_VA_POS, vidx));
    body += fmt::format("\n    let pnmtxidx_{} = {};", end, attr_load(text, GX_VA_PNMTXIDX, vidx));
    body += fmt::format("\n    let mv_pos_{0} = vec4f(pos_{0}, 1.0) * {1};", end, postex_matrix(text, fmt::format("pnmtxidx_{}", end)));
  }
  body += "\n    let in_pos = select(pos_a, pos_b, use_b);\n    let in_pnmtxidx = select(pnmtxidx_a, pnmtxidx_b, use_b);"
          "\n    let mv_pos = select(mv_pos_a, mv_pos_b, use_b);";
}

constexpr std::string_view kViewportScale =
    "\n    let viewport_scale = ubuf.render_viewport_size / max(ubuf.logical_viewport_size, vec2f(1.0));";

// The corner moves in screen space: width 4 at scale 1 on a viewport 640 wide gives 4 * 0.5 * 2 /
// 640 = 0.00625, two pixels. Multiplying by clip.w cancels the later perspective divide.
constexpr std::string_view kPointPosition = R"(
    let clip = vec4f(mv_pos, 1.0) * ubuf.proj;
    let point_size = ubuf.line_width * min(viewport_scale.x, viewport_scale.y);
    let corner = vec2f(select(-1.0, 1.0, (vidx & 1u) == 1u), select(-1.0, 1.0, vidx >= 2u));
    let ndc_offset = (corner * point_size * 0.5) * 2.0 / max(ubuf.render_viewport_size, vec2f(1.0));
    out.pos = vec4f(clip.xy + ndc_offset * clip.w, clip.zw);)";

// The direction is measured in pixels so that the aspect ratio does not skew the perpendicular.
// Ends that coincide on screen have no direction and fall back to (1, 0). Even corners go to one
// side of the line, odd ones to the other.
constexpr std::string_view kLinePosition = R"(
    let clip_a = vec4f(mv_pos_a, 1.0) * ubuf.proj;
    let clip_b = vec4f(mv_pos_b, 1.0) * ubuf.proj;
    var line_dir = (clip_b.xy / clip_b.w - clip_a.xy / clip_a.w) * 0.5 * ubuf.render_viewport_size;
    line_dir = select(vec2f(1.0, 0.0), normalize(line_dir), dot(line_dir, line_dir) > 1e-10);
    let half_width = ubuf.line_width * min(viewport_scale.x, viewport_scale.y) * 0.5;
    let perp = vec2f(-line_dir.y, line_dir.x) * half_width * select(1.0, -1.0, (vidx & 1u) == 0u);
    let ndc_offset = perp * 2.0 / max(ubuf.render_viewport_size, vec2f(1.0));
    let clip = select(clip_a, clip_b, use_b);
    out.pos = vec4f(clip.xy + ndc_offset * clip.w, clip.zw);)";
}  // namespace

void emit_vertex_stage(ShaderText& text) {
  const ShaderConfig& config = text.config;
  const uint32_t mode = primitive_mode(config);
  std::string& body = text[kVertexBody];
  if (mode != 0) {
    require_position(config);
    text[kVertexParams] = ", @builtin(instance_index) iidx: u32";
    // WGSL lays out struct members in the order written, so these four precede proj, and the data
    // bound to the buffer has to follow that order.
    text[kUniformMembers] +=
        "\n    line_width: f32,\n    line_aspect_y: f32,\n    line_tex_offset: f32,\n    line_texcoord_mask: u32,";
  } else if (!attr_present(config, GX_VA_PNMTXIDX)) {
    // The attribute loop declares present attributes only, while mv_pos and the normal both need
    // this name.
    body += "\n    let in_pnmtxidx = ubuf.current_pnmtx;";
  }
  if (mode == 1 || mode == 2) emit_line_ends(text, mode);
  if (mode == 3) {
    body += "\n    let in_vidx = iidx;";
    body += fmt::format("\n    let in_pos = {};", attr_load(text, GX_VA_POS, "in_vidx"));
    body += fmt::format("\n    let in_pnmtxidx = {};", attr_load(text, GX_VA_PNMTXIDX, "in_vidx"));
    body += fmt::format("\n    let mv_pos = vec4f(in_pos, 1.0) * {};", postex_matrix(text, "in_pnmtxidx"));
  }
  for (uint32_t attr = 0; attr <= GX_VA_TEX7; ++attr) {
    // The expanded modes have already declared these two names, and WGSL rejects a second
    // declaration.
    if (!attr_present(config, attr) || (mode != 0 && (attr == GX_VA_POS || attr == GX_VA_PNMTXIDX))) continue;
    body += fmt::format("\n    let {} = {};", vtx_attr(config, attr), attr_load(text, attr, attribute_vidx(config)));
  }
  if (mode == 0) {
    require_position(config);
    body += fmt::format("\n    let mv_pos = vec4f(in_pos, 1.0) * {};\n    out.pos = vec4f(mv_pos, 1.0) * ubuf.proj;",
                        postex_matrix(text, "in_pnmtxidx"));
  } else {
    body += kViewportScale;
    body += mode == 3 ? kPointPosition : kLinePosition;
  }
  // On a target 640 wide this shifts by 1 / (6 * 640) in NDC, a twelfth of a pixel, to the left
  // and up. The factor w makes the shift hold after the perspective divide.
  body += "\n    let gx_pixel_center_correction = vec2f(-1.0, 1.0) / (6.0 * max(abs(ubuf.render_viewport_size), vec2f(1.0)));"
          "\n    out.pos = vec4f(out.pos.xy + out.pos.w * gx_pixel_center_correction, out.pos.zw);";
  // The 0.0 in w leaves translation out of the normal.
  body += fmt::format("\n    let nrm_tmp = vec4f({}, 0.0) * {};", vtx_attr(config, GX_VA_NRM), nrm_matrix(text, "in_pnmtxidx"));
  // A near-zero vector is passed on as it is, since normalising it would divide by almost nothing.
  body += "\n    let mv_nrm = select(nrm_tmp, normalize(nrm_tmp), dot(nrm_tmp, nrm_tmp) > 1e-10);";
  // These lengths must agree with the limits that postex_matrix and nrm_matrix clamp to.
  text[kUniformMembers] += fmt::format("\n    proj: mat4x4f,\n    postex_mtx: array<mat3x4f, {}>,\n    nrm_mtx: array<mat3x4f, {}>,",
                                       text.info.postexMtxCount, text.info.nrmMtxCount);
}
}  // namespace tessera::gx
