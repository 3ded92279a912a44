// Every module of the configuration corpus compiles through Dawn's shader compiler without an error.
#include <gtest/gtest.h>

#include <string>

#include "renderer_session.h"
#include "shader_configs.h"
#include "tessera/gpu.h"
#include "tessera/shader_wgsl.h"
#include "tessera/wgpu_strings.h"

namespace tessera::testing {
namespace {
// The validation error of creating a module from `source`, or empty.
std::string CompileError(const std::string& source) {
  // The scope catches errors from the calls between this push and the pop below, so module
  // creation has to stay between them.
  wgpuDevicePushErrorScope(webgpu::g_device, WGPUErrorFilter_Validation);
  WGPUShaderSourceWGSL wgsl{};
  wgsl.chain.sType = WGPUSType_ShaderSourceWGSL;
  wgsl.code = webgpu::Label(source.c_str());
  WGPUShaderModuleDescriptor descriptor{};
  descriptor.nextInChain = &wgsl.chain;
  WGPUShaderModule module = wgpuDeviceCreateShaderModule(webgpu::g_device, &descriptor);
  std::string error;
  WGPUPopErrorScopeCallbackInfo info{};
  info.mode = WGPUCallbackMode_WaitAnyOnly;
  // The callback can't capture, so it writes to `error` through this pointer.
  info.userdata1 = &error;
  info.callback = [](WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message, void* out, void*) {
    auto& text = *static_cast<std::string*>(out);
    // A scope that can't be popped proves nothing about the module, so it too gives a non-empty
    // text and counts as a failure.
    if (status != WGPUPopErrorScopeStatus_Success) text = "error scope not popped";
    else if (type != WGPUErrorType_NoError) text = std::string(webgpu::ToView(message));
  };
  WGPUFutureWaitInfo wait{wgpuDevicePopErrorScope(webgpu::g_device, info), 0};
  // Waits up to 10 seconds; the callback runs within this call, so `error` is settled when it
  // returns.
  if (wgpuInstanceWaitAny(webgpu::g_instance, 1, &wait, 10'000'000'000) != WGPUWaitStatus_Success) error = "wait failed";
  // WebGPU returns a handle even for an invalid module, so it is released whether or not there was
  // an error.
  if (module != nullptr) wgpuShaderModuleRelease(module);
  return error;
}

void ExpectCorpusCompiles(const gx::WgslDialect& dialect) {
  for (const ShaderCase& c : ShaderCorpus()) {
    const std::string source = gx::generate_wgsl(c.config, dialect);
    const std::string error = CompileError(source);
    EXPECT_TRUE(error.empty()) << c.name << ": " << error << "\n" << source;
    // Stops at the first failure, since each one prints its whole shader.
    if (!error.empty()) return;
  }
}

class ShaderCompileTest : public RendererSession {};

// The error scope sees compiler errors, so a clean corpus run means something.
TEST_F(ShaderCompileTest, AnUndefinedNameIsReported) {
  std::string source = gx::generate_wgsl(BaseShaderConfig(), {false, false});
  // WGSL checks functions that nothing calls, so adding one at the end is enough to break the
  // module.
  source += "\nfn broken() -> f32 { return undefined_name; }\n";
  EXPECT_NE(CompileError(source).find("undefined_name"), std::string::npos);
}

TEST_F(ShaderCompileTest, CorpusCompilesInTheStandardForm) { ExpectCorpusCompiles({false, false}); }

TEST_F(ShaderCompileTest, CorpusCompilesWithPointerParametersWhereTheInstanceHasThem) {
  // An instance without this language feature would reject the modules for their pointer
  // parameters alone.
  if (!gx::instance_wgsl_dialect().pointerParameters) GTEST_SKIP() << "no unrestricted pointer parameters";
  ExpectCorpusCompiles({true, false});
}

TEST_F(ShaderCompileTest, BuildShaderCreatesAModuleOnTheDevice) {
  const webgpu::Ref<WGPUShaderModule> module = gx::build_shader(BaseShaderConfig());
  EXPECT_NE(module.get(), nullptr);
  // A handle alone doesn't prove a valid module, so the source is compiled again under an error
  // scope.
  EXPECT_TRUE(CompileError(gx::build_shader_source(BaseShaderConfig())).empty());
}
}  // namespace
}  // namespace tessera::testing
