// The pieces of WGSL generation: the text being built for one configuration and the steps that append to it.
#pragma once

#include <fmt/format.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "tessera/pipelines/pipeline.h"
#include "tessera/shaders/shader.h"

namespace tessera::gx {
// A configuration the generator has no code for: its pipeline is refused and the game goes on.
class UnsupportedShaderConfig : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
template <typename... Args>
[[noreturn]] void refuse_shader_config(fmt::format_string<Args...> format, Args&&... args) {
  throw UnsupportedShaderConfig(fmt::format(format, std::forward<Args>(args)...));
}

// Language features of the shader compiler the text may rely on; without them it uses the standard forms.
struct WgslDialect {
  bool pointerParameters = false;  // storage-buffer pointers as function parameters
  bool compactUniformArrays = false;  // array<u32, N> with a 4-byte stride in a uniform block
};
// The features of the renderer's instance, queried once.
WgslDialect instance_wgsl_dialect();

// The eleven parts of the program frame, by placeholder number.
enum FramePart : size_t {
  kUniformMembers = 0,
  kTextureBindings = 1,
  kVaryings = 2,
  kVertexParams = 3,
  kVertexOutputs = 4,
  kFragmentBody = 5,
  kFragmentDecls = 6,
  kVertexBody = 7,
  kStructs = 8,
  kFragmentResult = 9,
  kFragmentReturn = 10,
};

struct ShaderText {
  const ShaderConfig& config;
  const ShaderInfo& info;
  WgslDialect dialect;
  std::array<std::string, 11> parts;
  uint32_t nextLocation = 0;
  std::bitset<8> fixedCoordsEmitted;

  std::string& operator[](FramePart part) { return parts[part]; }
};

// A call of a fixed function that reads storage buffer `buffer` (vbuf or abuf); `args` follow the buffer.
std::string buffer_call(const WgslDialect& dialect, std::string_view function, std::string_view buffer,
                        std::string_view args);
// The fixed functions every module starts with.
const std::string& fixed_functions(const WgslDialect& dialect);
// Element `slot` of the uniform's array_start.
std::string array_start_element(const WgslDialect& dialect, uint32_t slot);

// Entries of the matrix arrays at a vertex's index, clamped to the array.
std::string postex_matrix(const ShaderText& text, std::string_view index);
std::string nrm_matrix(const ShaderText& text, std::string_view index);

// Vertex stage: attribute fetches, position, pixel-centre correction and normal.
std::string vtx_attr(const ShaderConfig& config, uint32_t attr);
std::string attr_load(const ShaderText& text, uint32_t attr, std::string_view vidx);
std::string normal_group_load(const ShaderText& text, uint32_t group, std::string_view vidx);
// The vertex index the attributes are read at: vidx, or in_vidx with line and point expansion.
std::string_view attribute_vidx(const ShaderConfig& config);
void emit_vertex_stage(ShaderText& text);
// The WGSL block of one colour or alpha control of channel 0 or 1.
std::string lighting_func(const ShaderConfig& config, const ColorChannelConfig& control, uint32_t channel, bool alpha);
// Channel index 0 or 1 of a GXChannelID; fatal for the others.
uint32_t color_channel(uint32_t channel);
// Colour channels with lighting, then texture-coordinate generation.
void emit_color_channels(ShaderText& text);
void emit_tex_coords(ShaderText& text);
// Fragment stage: registers, indirect stages and sampling; TEV combiners; Z texture, fog, alpha test, output.
void emit_tev_registers(ShaderText& text);
void emit_texturing(ShaderText& text);
void emit_tev_stages(ShaderText& text);
void emit_fragment_output(ShaderText& text);

// One alpha-test term: its text, or a constant (-1 none, 0 always false, 1 always true).
struct AlphaCompareExpr {
  std::string text;
  int constant = -1;
};
AlphaCompareExpr alpha_compare(uint32_t comparison, uint32_t reference);
AlphaCompareExpr alpha_compare_and(const AlphaCompareExpr& a, const AlphaCompareExpr& b);
// The two terms joined by op: 0 and, 1 or, 2 xor, 3 xnor (others and).
AlphaCompareExpr alpha_compare_combine(uint32_t op, const AlphaCompareExpr& a, const AlphaCompareExpr& b);

// The whole module text of `config` in `dialect`.
std::string generate_wgsl(const ShaderConfig& config, const WgslDialect& dialect);
}  // namespace tessera::gx
