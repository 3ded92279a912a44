// Every vertex format and texgen the command processor can decode gives a module the device compiles, unless the
// draw checks or the analysis refuse the state first: the generator itself refuses none of them.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "renderer_session.h"
#include "tessera/commands/draw_state_check.h"
#include "tessera/gx/gx_state.h"
#include "tessera/pipelines/pipeline.h"
#include "tessera/shaders/shader.h"
#include "tessera/shaders/shader_wgsl.h"
#include "wgsl_support.h"

namespace tessera::testing {
namespace {
constexpr uint32_t kPosition = 9;
constexpr uint32_t kNormal = 10;
constexpr uint32_t kColor0 = 11;
constexpr uint32_t kColor1 = 12;
constexpr uint32_t kTex0 = 13;
constexpr uint32_t kTex7 = 20;
constexpr uint32_t kLastTexgenType = 10;  // colour-based; the decoder makes nothing above it
constexpr uint32_t kLastTexgenSource = 23;
constexpr uint8_t kTriangles = 0x90;

// How one attribute is described and formatted: its descriptor type, component count and component type.
struct AttrForm {
  uint32_t descType;
  uint32_t count;
  uint32_t compType;
};

// Every form the decoder can give attribute `attr`: matrix indices only direct, the others direct or indexed with
// either index size, each count and each of the eight component types.
std::vector<AttrForm> EveryForm(uint32_t attr) {
  if (attr < kPosition) return {{GX_DIRECT, 0, 0}};
  std::vector<AttrForm> forms;
  for (uint32_t descType = GX_DIRECT; descType <= GX_INDEX16; ++descType) {
    for (uint32_t count = 0; count < (attr == kNormal ? 3u : 2u); ++count) {
      for (uint32_t compType = 0; compType < 8; ++compType) forms.push_back({descType, count, compType});
    }
  }
  return forms;
}

// One form of each value the attribute can give the shader: each count, read as floats (direct) and as four unorm
// bytes (indexed type 5, the colours' RGBA8).
std::vector<AttrForm> ValueForms(uint32_t attr) {
  std::vector<AttrForm> forms;
  for (uint32_t count = 0; count < (attr == kNormal ? 3u : 2u); ++count) {
    forms.push_back({GX_DIRECT, count, attr == kColor0 || attr == kColor1 ? 5u : GX_F32});
    forms.push_back({GX_INDEX8, count, 5});
  }
  return forms;
}

// Position, colour 0 and texture coordinate 0 direct; colour channel 0 from the vertex colour; one texgen from
// texture coordinate 0; one stage multiplying its texture by the rasterised colour.
void SetBaseState() {
  gx::GXState& g = gx::g_gxState;
  g = gx::GXState();
  g.vtxDesc[kPosition] = GX_DIRECT;
  g.vtxFormats[0][kPosition] = {1, GX_F32, 0};
  g.vtxDesc[kColor0] = GX_DIRECT;
  g.vtxFormats[0][kColor0] = {1, 5, 0};
  g.vtxDesc[kTex0] = GX_DIRECT;
  g.vtxFormats[0][kTex0] = {1, GX_F32, 0};
  g.numChans = 2;
  g.colorChannelConfig[0].matSrc = 1;
  g.colorChannelConfig[2].matSrc = 1;
  g.numTexGens = 1;
  g.texGens[0].src = 4;
  g.numTevStages = 1;
  gx::TevStage& stage = g.tevStages[0];
  stage.colorA = 15, stage.colorB = 8, stage.colorC = 10, stage.colorD = 15;
  stage.alphaA = 7, stage.alphaB = 4, stage.alphaC = 5, stage.alphaD = 7;
  stage.texCoord = 0, stage.texMap = 0, stage.channel = 4;
  for (gx::ArrayState& array : g.arrays) array.stride = 16;
}

void SetForm(uint32_t attr, const AttrForm& form) {
  gx::g_gxState.vtxDesc[attr] = form.descType;
  gx::g_gxState.vtxFormats[0][attr] = {form.count, form.compType, 3};
}

// The texgen source that reads attribute `attr` (the texgen's own coordinate for the texture coordinates).
uint32_t SourceReading(uint32_t attr) {
  if (attr == kPosition) return 0;
  if (attr == kNormal) return 1;
  if (attr == kColor0 || attr == kColor1) return 19 + attr - kColor0;
  return 4 + attr - kTex0;
}

// The attribute texgen source `src` reads; texture coordinate 0 for the coordinate's own (21) and for the sources
// that read no attribute.
uint32_t AttributeOfSource(uint32_t src) {
  if (src == 0) return kPosition;
  if (src <= 3) return kNormal;
  if (src <= 11) return kTex0 + src - 4;
  if (src == 19 || src == 20) return kColor0 + src - 19;
  return kTex0;
}

// Whether every texgen of the state has a source the XF register decoder gives (position, normal, binormal,
// tangent, the eight coordinates, colour 0).
bool DecodableSources() {
  const gx::GXState& g = gx::g_gxState;
  for (uint32_t n = 0; n < g.numTexGens; ++n) {
    const uint32_t src = g.texGens[n].src;
    if (src > 11 && src != 19) return false;
  }
  return true;
}

class ShaderStateSweepTest : public RendererSession {
 protected:
  void TearDown() override { gx::g_gxState = gx::GXState(); }

  // The module of the current state through the device, unless the draw checks or the analysis refuse it (an
  // answer). The generator may refuse only states the stream cannot make (texgen sources the register decoder never
  // gives); a refusal of another state, and a module the device rejects, are recorded with the state's name.
  void Compile(uint8_t primitive, const std::string& name) {
    if (gx::fifo::check_draw_state(gx::g_gxState, primitive, 0) != gx::fifo::DrawRefusal::None) return;
    gx::PipelineConfig config;
    gx::populate_pipeline_config(config, static_cast<gx::GXPrimitive>(primitive), 0);
    gx::ShaderInfo info;
    try {
      info = gx::build_shader_info(config.shaderConfig);
    } catch (const std::out_of_range&) {
      return;
    }
    if (!gx::fifo::normal_groups_admissible(config.shaderConfig, info.sampledTexCoords)) return;
    std::string source;
    try {
      source = gx::generate_wgsl(config.shaderConfig, gx::instance_wgsl_dialect());
    } catch (const gx::UnsupportedShaderConfig& refused) {
      if (DecodableSources()) rejected_.push_back(name + ": the generator refused it: " + refused.what());
      return;
    }
    if (!compiled_.insert(source).second) return;
    PushValidationScope();
    WGPUShaderModule module = CreateWgslModule(source);
    const std::string error = PopValidationError();
    if (module != nullptr) wgpuShaderModuleRelease(module);
    if (!error.empty()) rejected_.push_back(name + ": " + error.substr(0, error.find('\n')));
  }

  void ExpectNoneRejected() {
    EXPECT_GT(compiled_.size(), 0u);
    EXPECT_TRUE(rejected_.empty()) << rejected_.size() << " states rejected (" << compiled_.size()
                                   << " modules compiled), e.g. " << rejected_.front();
  }

  std::unordered_set<std::string> compiled_;
  std::vector<std::string> rejected_;
};

std::string Name(uint32_t attr, const AttrForm& form) {
  return "attribute " + std::to_string(attr) + " desc " + std::to_string(form.descType) + " count " +
         std::to_string(form.count) + " type " + std::to_string(form.compType);
}

// Each attribute in each form, read where the shader reads it; the position and the position-matrix index also in
// the line and point expansions, which read them at both ends.
TEST_F(ShaderStateSweepTest, EveryAttributeFormatCompiles) {
  for (uint32_t attr = 0; attr <= kTex7; ++attr) {
    const bool expanded = attr == 0 || attr == kPosition;
    for (const AttrForm& form : EveryForm(attr)) {
      for (const uint8_t primitive : {kTriangles, uint8_t{0xA8}, uint8_t{0xB0}, uint8_t{0xB8}}) {
        if (primitive != kTriangles && !expanded) continue;
        SetBaseState();
        gx::GXState& g = gx::g_gxState;
        if (attr >= 1 && attr < kPosition) {
          // Texgen attr - 1 takes its matrix from this attribute, and the stage samples that texgen.
          g.numTexGens = static_cast<uint8_t>(attr);
          g.tevStages[0].texCoord = attr - 1;
          for (uint32_t n = 0; n < attr; ++n) g.texGens[n].src = 4;
        } else if (attr >= kPosition) {
          g.texGens[0].src = SourceReading(attr);
        }
        SetForm(attr, form);
        Compile(primitive, Name(attr, form) + " primitive " + std::to_string(primitive));
      }
    }
  }
  ExpectNoneRejected();
}

// Each texgen source of each type, reading each value its attribute can give; the bump types also with each value
// of the normal, whose binormal and tangent they read.
TEST_F(ShaderStateSweepTest, EveryTexgenSourceAndTypeCompiles) {
  const auto sweep = [this](uint32_t src, uint32_t type, uint32_t attr) {
    for (const AttrForm& form : ValueForms(attr)) {
      SetBaseState();
      gx::g_gxState.texGens[0].src = src;
      gx::g_gxState.texGens[0].type = type;
      SetForm(attr, form);
      Compile(kTriangles, "source " + std::to_string(src) + " type " + std::to_string(type) + " " + Name(attr, form));
    }
  };
  for (uint32_t type = 0; type <= kLastTexgenType; ++type) {
    for (uint32_t src = 0; src <= kLastTexgenSource; ++src) {
      sweep(src, type, AttributeOfSource(src));
    }
    if (type >= 2 && type <= 9) sweep(4, type, kNormal);
  }
  ExpectNoneRejected();
}
}  // namespace
}  // namespace tessera::testing
