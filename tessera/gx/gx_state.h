// The decoded GX state: everything the command stream has set that a draw, a copy or a texture lookup needs.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include <webgpu/webgpu.h>

#include "tessera/core/gx_objects.h"
#include "tessera/core/matrix.h"
#include "tessera/frame/render_pass.h"
#include "tessera/frame/staging.h"
#include "tessera/frame/texture.h"
#include "tessera/frame/texture_bind.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_refs.h"
#include "tessera/gx/bp_shadow.h"
#include "tessera/gx/gx_pipeline_records.h"

namespace tessera::gx {
inline constexpr size_t kPnMatrixCount = 10;
inline constexpr size_t kTexMatrixCount = 10;
inline constexpr size_t kPostTexMatrixCount = 20;
inline constexpr size_t kLightCount = 8;
inline constexpr size_t kColorChannelCount = 4;
inline constexpr size_t kTevStageCount = 16;
inline constexpr size_t kTexMapCount = 8;
inline constexpr size_t kTexCoordCount = 8;
inline constexpr size_t kTlutCount = 20;
inline constexpr size_t kAttrCount = 26;
inline constexpr size_t kVtxFormatCount = 8;
inline constexpr size_t kIndStageCount = 4;
inline constexpr size_t kIndMatrixCount = 3;
inline constexpr size_t kXfRegisterCount = 96;  // XF 0x1000-0x105F

// Increments a process-wide counter and returns its new value (1 on the first call). Game thread only.
uint32_t next_gx_state_epoch();

struct PnMatrix {
  Mat3x4 pos;
  Mat3x4 nrm;  // 3x3 in the first three columns, fourth column 0
};

struct ColorChannelState {
  Vec4 matColor;
  Vec4 ambColor;
  uint8_t lightMask;  // bit k = light k
};

struct Light {
  Vec4 position;
  Vec4 direction;
  Vec4 color;
  Vec4 cosAtt;   // A0, A1, A2
  Vec4 distAtt;  // K0, K1, K2
};

struct TlutState {
  uint32_t tlutWord;
  uint32_t loadWord;  // BP 0x64's word at the time of the load
  uint16_t entries;
  uint64_t data;  // host address
  uint32_t format;  // GXTlutFmt
  uint64_t id;
  uint32_t version;
  uint8_t flags;  // bit 7 evicted
};

struct TexCoordScale {
  uint16_t sSize;
  uint16_t tSize;
  uint8_t sBias, tBias, sCylWrap, tCylWrap, lineOffset, pointOffset;
};

struct VtxAttrFormat {
  uint32_t compCount;  // GXCompCnt
  uint32_t compType;   // GXCompType
  uint8_t frac;
};

struct IndMatrixState {
  float columns[3][2];  // column c: rows 0 and 1
  int8_t scaleExponent;
  uint8_t scaleBits;  // the scale pieces of the three registers in bits 0-1, 2-3 and 4
};

struct ArrayState {
  uint64_t data = 0;  // host address
  uint32_t size = 0;
  uint8_t stride = 0;
  bool littleEndian = true;
  gfx::Range storageRange{};  // place in the staging storage region this batch; size 0 = not placed yet
};

struct GXState {
  struct CopyTextureKey {
    const void* address;  // host pointer of the copy's guest destination
    uint32_t width;
    uint32_t height;
    uint32_t format;  // GXTexFmt
    bool operator==(const CopyTextureKey&) const = default;
  };
  struct CopyTextureKeyHash {
    size_t operator()(const CopyTextureKey& key) const;
  };
  struct CopyTextureRef {
    std::shared_ptr<gfx::TextureRef> texture;
    uint32_t copyCount = 0;
    uint32_t lastCopyFrame = 0;
    uint32_t lastSampledFrame = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t byteSize = 0;
    uint32_t format = 0;
    uint8_t sampled = 0;
  };

  GXState();
  ~GXState();
  GXState(const GXState&) = delete;
  GXState& operator=(const GXState&) = delete;
  GXState& operator=(GXState&&) = default;

  // Transform and projection
  std::array<PnMatrix, kPnMatrixCount> pnMatrices{};
  uint32_t currentPnMatrix = 0;
  Mat4x4 projection{};
  uint32_t projectionType = 0;  // 0 perspective, 1 orthographic

  // Fog
  uint32_t fogType = 0;  // function 0-7, plus 8 for orthographic fog
  float fogA = 0;
  float fogB = 0.5f;
  float fogC = 0;
  uint32_t fogAMantissaBits = 0;
  Vec4 fogColor{0, 0, 0, 0};
  uint32_t fogARegister = 0;
  uint32_t fogBMagnitudeRegister = 0;
  uint32_t fogBShiftRegister = 0;
  uint32_t fogBMagnitude = 1;
  uint32_t fogBShift = 1;

  // Rasteriser and pixel engine
  uint32_t cullMode = 2;
  uint16_t linePointSize = 0;
  uint32_t lineTexOffset = 0;
  uint32_t pointTexOffset = 0;
  bool lineHalfAspect = false;
  uint32_t blendMode = 0;
  uint32_t blendSrcFactor = 4;
  uint32_t blendDstFactor = 5;
  uint32_t blendLogicOp = 0;
  uint32_t depthFunc = 3;
  Vec4 clearColor{0, 0, 0, 1};  // each channel / 255
  uint32_t clearDepth = 0xFFFFFF;
  uint32_t pixelFormat = 0;
  uint32_t depthFormat = 0;
  bool zCompareBeforeTex = false;
  uint32_t zTexOp = 0;
  uint8_t zTexFormat = 0;
  uint32_t zTexBias = 0;
  uint32_t dstAlpha = 0;  // 0-255, or 0xFFFFFFFF when off
  AlphaCompareConfig alphaCompare{};

  // TEV and lighting
  std::array<Vec4, 4> tevRegisters{};
  std::array<Vec4, 4> konstColors{};
  std::array<ColorChannelConfig, kColorChannelCount> colorChannelConfig{};
  std::array<ColorChannelState, kColorChannelCount> colorChannelState{};
  std::array<Light, kLightCount> lights{};
  std::array<Light, kLightCount> preparedLights{};
  bool lightsDirty = true;
  std::array<TevStage, kTevStageCount> tevStages{};

  // Textures
  std::array<gfx::TextureBind, kTexMapCount> textures{};
  std::array<GXTexObj_, kTexMapCount> texMaps;
  std::array<TlutState, kTlutCount> tluts{};

  // Viewport and scissor
  uint32_t viewportPolicy = 0;
  webgpu::Viewport logicalViewport{0, 0, 640, 480, 0, 1};
  webgpu::Viewport renderViewport{0, 0, 640, 480, 0, 1};
  gfx::ClipRect logicalScissor{0, 0, 640, 480};
  gfx::ClipRect renderScissor{0, 0, 640, 480};
  float xfViewport[6]{320, -240, 16777215, 660, 580, 16777215};
  float xfProjection[6]{};

  // Texture coordinates
  std::array<Mat3x4, kTexMatrixCount> texMatrices{};
  std::array<Mat3x4, kPostTexMatrixCount> postTexMatrices{};
  std::array<TexGenConfig, kTexCoordCount> texGens;
  std::array<TexCoordScale, kTexCoordCount> texCoordScales{};

  // Vertex layout and arrays
  uint16_t lastVertexSize = 0;
  uint32_t lastVertexFormat = 8;  // 8 = none
  std::array<uint32_t, kAttrCount> vtxDesc{};
  std::array<uint32_t, kAttrCount> sourceVtxDesc{};
  std::array<std::array<VtxAttrFormat, kAttrCount>, kVtxFormatCount> vtxFormats{};
  std::array<std::array<uint32_t, 4>, 4> tevSwapTables{{{0, 1, 2, 3}, {0, 0, 0, 3}, {1, 1, 1, 3}, {2, 2, 2, 3}}};
  std::array<IndStageConfig, kIndStageCount> indStages{};
  std::array<IndMatrixState, kIndMatrixCount> indMatrices{};
  uint8_t indTexMask = 0;
  std::array<uint16_t, 4> boundingBox{0x3FF, 0, 0x3FF, 0};  // left, right, top, bottom
  std::array<ArrayState, kAttrCount> arrays{};

  // Copies and miscellaneous registers
  gfx::ClipRect texCopySrc{};
  std::array<uint32_t, 4> dispCopySrc{};  // left, top, width, height
  bool texCopySrcRenderPixels = false;
  uint32_t texCopyFormat = 0;
  uint16_t texCopyDstWidth = 0;
  uint16_t texCopyDstHeight = 0;
  uint8_t texCopyMipmap = 0;
  uint16_t dispCopyDstWidth = 640;
  uint16_t dispCopyDstHeight = 480;
  float copyYScale = 1.0f;
  uint32_t dispCopyGamma = 0;
  uint8_t copyAntiAlias = 0;
  uint8_t copyVerticalFilterEnabled = 0;
  std::array<uint8_t, 24> copySamplePattern{};
  std::array<uint8_t, 7> copyVerticalFilter{};
  uint32_t copyClamp = 0;
  uint32_t copyFrame2Field = 0;
  uint32_t fieldMask = 0;
  uint32_t fieldMode = 0;
  uint32_t bp58Value = 0;
  std::array<uint32_t, 6> fogRangeRegisters{};
  uint32_t xfErrorRegister = 0;
  uint32_t dualTexTransform = 0;
  float zScale = 1.0f;
  float zOffset = 0;
  std::array<int32_t, 2> scissorBoxOffset{};
  std::unordered_map<const void*, CopyTextureRef> copyTextures;
  std::unordered_map<CopyTextureKey, CopyTextureRef, CopyTextureKeyHash> copyTextureCache;
  std::shared_ptr<gfx::TextureRef> displayCopyTexture;
  webgpu::Ref<WGPUBindGroup> displayCopyBindGroup;
  std::array<uint32_t, 2> displayCopySize{};

  // Write enables, counts and change markers
  bool depthTestEnable = true;
  bool depthUpdate = true;
  bool colorUpdate = true;
  bool alphaUpdate = true;
  uint8_t numChans = 0;
  uint8_t numIndStages = 0;
  uint8_t numTevStages = 0;
  uint8_t numTexGens = 0;
  bool stateDirty = true;
  uint32_t stateEpoch = next_gx_state_epoch();
  BpRegisters bpRegisters = initial_bp_registers();  // last full word per register; 0xFE the write mask
  std::array<uint32_t, kXfRegisterCount> xfRegisters{};
  std::bitset<kXfRegisterCount> xfRegistersValid{};
};

// A change that reaches only the per-draw uniforms.
inline void mark_dirty(GXState& state) { state.stateDirty = true; }
// A change of the pipeline configuration or the vertex layout.
inline void mark_new_epoch(GXState& state) {
  state.stateDirty = true;
  state.stateEpoch = next_gx_state_epoch();
}

// Every array is placed in the staging storage again in the next batch.
inline void reset_array_storage_ranges(GXState& state) {
  for (ArrayState& array : state.arrays) array.storageRange = {};
}

// A texture map before any load: image 0 and format unset, so both come from the first image 0 load.
GXTexObj_ default_tex_map();
// Texgen k reads texture coordinate k through the identity matrices.
std::array<TexGenConfig, kTexCoordCount> default_tex_gens();

extern GXState g_gxState;
}  // namespace tessera::gx
