// Every module of the configuration corpus compiles through Dawn's shader compiler without an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer_session.h"
#include "shader_configs.h"
#include "tessera/frame/common.h"
#include "tessera/gpu/gpu.h"
#include "tessera/shaders/shader_wgsl.h"
#include "wgsl_support.h"

namespace tessera::testing {
namespace {
// The validation error of creating a module from `source`, or empty.
std::string CompileError(const std::string& source) {
  // The scope opens before the module is created, because Dawn hands an error to the scope that is
  // open at the time of the call. Opened later, it would miss the compiler's message and a broken
  // source would come back as an empty string.
  PushValidationScope();
  WGPUShaderModule module = CreateWgslModule(source);
  const std::string error = PopValidationError();
  if (module != nullptr) wgpuShaderModuleRelease(module);
  return error;
}

void ExpectCorpusCompiles(const gx::WgslDialect& dialect) {
  for (const ShaderCase& c : ShaderCorpus()) {
    const std::string source = gx::generate_wgsl(c.config, dialect);
    const std::string error = CompileError(source);
    EXPECT_TRUE(error.empty()) << c.name << ": " << error << "\n" << source;
    // EXPECT_TRUE records a failure without leaving the function, so this return ends the run at
    // the first bad configuration and prints one source, not one for every case a shared fault
    // breaks.
    if (!error.empty()) return;
  }
}

// The validation error of a render pipeline of `source` over the frame's bind groups 0 and 1 and a texture group
// holding the maps `info` samples, or empty.
std::string PipelineError(const std::string& source, const gx::ShaderInfo& info) {
  PushValidationScope();
  WGPUShaderModule module = CreateWgslModule(source);

  std::vector<WGPUBindGroupLayoutEntry> textures;
  // Map m takes binding 2m for its texture and 2m + 1 for its sampler, and unsampled maps leave
  // gaps: maps 0 and 2 give bindings 0, 1, 4 and 5. Shader code numbered densely would fail
  // against this layout.
  for (uint32_t m = 0; m < 8; ++m) {
    if (!info.sampledTextures.test(m)) continue;
    WGPUBindGroupLayoutEntry texture = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
    texture.binding = 2 * m;
    texture.visibility = WGPUShaderStage_Fragment;
    texture.texture.sampleType = WGPUTextureSampleType_Float;
    texture.texture.viewDimension = WGPUTextureViewDimension_2D;
    WGPUBindGroupLayoutEntry sampler = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
    sampler.binding = 2 * m + 1;
    sampler.visibility = WGPUShaderStage_Fragment;
    sampler.sampler.type = WGPUSamplerBindingType_Filtering;
    textures.push_back(texture);
    textures.push_back(sampler);
  }
  // The vector's storage is pointed to only after the loop, since push_back can move it. With no
  // sampled map the count is zero and group 2 is an empty layout.
  WGPUBindGroupLayoutDescriptor textureLayoutDescriptor = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
  textureLayoutDescriptor.entryCount = textures.size();
  textureLayoutDescriptor.entries = textures.data();
  WGPUBindGroupLayout textureLayout = wgpuDeviceCreateBindGroupLayout(webgpu::g_device, &textureLayoutDescriptor);
  // The position in this array is the group number in the shader. The first two layouts are
  // borrowed from the frame; the third is made here and released below.
  const WGPUBindGroupLayout layouts[3] = {gfx::g_staticBindGroupLayout, gfx::g_uniformBindGroupLayout, textureLayout};
  WGPUPipelineLayoutDescriptor layoutDescriptor = WGPU_PIPELINE_LAYOUT_DESCRIPTOR_INIT;
  layoutDescriptor.bindGroupLayoutCount = 3;
  layoutDescriptor.bindGroupLayouts = layouts;
  WGPUPipelineLayout layout = wgpuDeviceCreatePipelineLayout(webgpu::g_device, &layoutDescriptor);

  WGPUColorTargetState target = WGPU_COLOR_TARGET_STATE_INIT;
  target.format = WGPUTextureFormat_RGBA8Unorm;
  WGPUFragmentState fragment = WGPU_FRAGMENT_STATE_INIT;
  fragment.module = module;
  fragment.entryPoint = webgpu::Label("fs_main");
  fragment.targetCount = 1;
  fragment.targets = &target;
  WGPUDepthStencilState depth = WGPU_DEPTH_STENCIL_STATE_INIT;
  depth.format = WGPUTextureFormat_Depth32Float;
  depth.depthWriteEnabled = WGPUOptionalBool_True;
  depth.depthCompare = WGPUCompareFunction_GreaterEqual;
  WGPURenderPipelineDescriptor pipelineDescriptor = WGPU_RENDER_PIPELINE_DESCRIPTOR_INIT;
  pipelineDescriptor.layout = layout;
  // No vertex buffers are described, so a vertex entry point with @location inputs would fail
  // validation; its data has to come from bind groups and built-in values.
  pipelineDescriptor.vertex.module = module;
  pipelineDescriptor.vertex.entryPoint = webgpu::Label("vs_main");
  pipelineDescriptor.fragment = &fragment;
  pipelineDescriptor.depthStencil = &depth;
  WGPURenderPipeline pipeline = wgpuDeviceCreateRenderPipeline(webgpu::g_device, &pipelineDescriptor);

  // A scope returns its first error, so a module that fails to compile is reported with the
  // compiler's message and not with the follow-on error of the pipeline built from it.
  const std::string error = PopValidationError();
  if (pipeline != nullptr) wgpuRenderPipelineRelease(pipeline);
  wgpuPipelineLayoutRelease(layout);
  wgpuBindGroupLayoutRelease(textureLayout);
  wgpuShaderModuleRelease(module);
  return error;
}

class ShaderCompileTest : public RendererSession {};

// Pipelines also check the bindings against the frame's layouts and the stages against each other.
TEST_F(ShaderCompileTest, CorpusBuildsRenderPipelinesOverTheFrameLayouts) {
  for (const ShaderCase& c : ShaderCorpus()) {
    if (c.name.starts_with("alpha compare")) continue;  // only the fragment's end differs
    const std::string source = gx::generate_wgsl(c.config, {false, false});
    const std::string error = PipelineError(source, gx::build_shader_info(c.config));
    EXPECT_TRUE(error.empty()) << c.name << ": " << error;
    if (!error.empty()) return;
  }
}

// The error scope sees compiler errors, so a clean corpus run means something.
TEST_F(ShaderCompileTest, AnUndefinedNameIsReported) {
  std::string source = gx::generate_wgsl(BaseShaderConfig(), {false, false});
  // Nothing calls the added function, but WGSL resolves the names in uncalled functions too, so
  // declaring it is enough to cause the error.
  source += "\nfn broken() -> f32 { return undefined_name; }\n";
  EXPECT_NE(CompileError(source).find("undefined_name"), std::string::npos);
}

// Configurations the generator has no code for refuse their pipeline; they never end the process.
TEST_F(ShaderCompileTest, UnsupportedConfigurationsAreRefusedNotFatal) {
  gx::ShaderConfig noPosition = BaseShaderConfig();
  noPosition.vtxAttrs[GX_VA_POS] = {};
  gx::ShaderConfig reservedTevOp = BaseShaderConfig();
  reservedTevOp.tevStages[0].colorOp = 5;
  for (const gx::ShaderConfig& config : {noPosition, reservedTevOp}) {
    // The exception leaves the generator while it is still building text, before a module or an
    // error scope exists, so the device takes no part in the refusal.
    EXPECT_THROW(gx::generate_wgsl(config, {false, false}), gx::UnsupportedShaderConfig);
  }
}

TEST_F(ShaderCompileTest, CorpusCompilesInTheStandardForm) { ExpectCorpusCompiles({false, false}); }

TEST_F(ShaderCompileTest, CorpusCompilesWithPointerParametersWhereTheInstanceHasThem) {
  if (!gx::instance_wgsl_dialect().pointerParameters) GTEST_SKIP() << "no unrestricted pointer parameters";
  ExpectCorpusCompiles({true, false});
}

TEST_F(ShaderCompileTest, BuildShaderCreatesAModuleOnTheDevice) {
  const webgpu::Ref<WGPUShaderModule> module = gx::build_shader(BaseShaderConfig());
  EXPECT_NE(module.get(), nullptr);
  // Dawn can return a non-null handle for an invalid module, so the pointer check alone proves
  // little; the source is compiled again inside an error scope.
  EXPECT_TRUE(CompileError(gx::build_shader_source(BaseShaderConfig())).empty());
}
}  // namespace
}  // namespace tessera::testing
