// The graphics layer's GX entry points the bridge calls, as one replaceable table: the renderer's by default,
// a recording one in headless tests.
#pragma once

#include <cstdint>

#include "tessera/core/gx_objects.h"
#include "tessera/core/gx_types.h"

namespace GxBridge {
// A call goes through Gx() to a plain function pointer, so the bridge code stays the same
// whichever table is installed. The member order is part of the contract, because tables are
// filled by position: a new member needs its entry at the same place in the renderer's table. A
// table filled only in part leaves the remaining members null, and the callers do not test for
// that, so a replacement must fill whatever the code under it can reach.
struct GxApi {
  GXFifoObj* (*init)(void* base, uint32_t size);
  void (*initFifoBase)(GXFifoObj* fifo, void* base, uint32_t size);
  void (*setCpuFifo)(GXFifoObj* fifo);
  void (*setGpFifo)(GXFifoObj* fifo);
  void (*saveCpuFifo)(GXFifoObj* fifo);
  GXFifoObj* (*getCpuFifo)();
  void (*drawDone)();
  void (*copyDisp)(void* destination, bool clear);
  void (*copyTex)(void* destination, bool clear);
  void (*destroyCopyTex)(const void* destination);
  bool (*flushEfbCopiesToRam)();
  bool (*flushEfbCopyToRam)(const void* destination);
  void (*setDispCopySrc)(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
  void (*setTexCopySrc)(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
  void (*setDispCopyDst)(uint16_t width, uint16_t height);
  void (*setTexCopyDst)(uint16_t width, uint16_t height, GXTexFmt format, bool mipmap);
  void (*setDispCopyFrame2Field)(uint32_t mode);
  void (*setCopyClamp)(uint32_t clamp);
  // Array parameters decay to pointers: the row width of 2 is checked by the compiler, but the 12
  // rows and the 7 weights are not. A caller has to supply 24 and 7 readable bytes.
  void (*setCopyFilter)(bool antiAlias, const uint8_t samplePattern[12][2], bool verticalFilter,
                        const uint8_t filterWeights[7]);
  void (*setDispCopyGamma)(uint32_t gamma);
  void (*pixModeSync)();
  void (*setSuTexRegs)();
  void (*clearBoundingBox)();
  void (*flush)();
  bool (*waitForFrameWorker)();

  // Takes host memory, not a guest address; the display-list call resolves the guest pointer
  // first. The list may change the layer's vertex layout while it plays, which is why the caller
  // forgets the layout it had applied afterwards.
  void (*callDisplayList)(const void* list, uint32_t byteCount);
  // The register number and its value arrive already separated, not as the packed word of the
  // command stream.
  void (*applyBpReg)(uint8_t reg, uint32_t value);
  void (*setVtxDesc)(GXAttr attr, GXAttrType type);
  void (*clearVtxDesc)();
  void (*setNumTexGens)(uint8_t count);
  // The normalisation takes place between the two matrices: the result of mtx is normalised when
  // asked, and then postMtx is applied.
  void (*setTexCoordGen2)(uint32_t id, uint32_t type, uint32_t src, uint32_t mtx, bool normalize, uint32_t postMtx);
  void (*enableTexOffsets)(uint32_t coord, bool line, bool point);
  void (*setLineWidth)(uint8_t width, uint32_t texOffsets);
  void (*setPointSize)(uint8_t size, uint32_t texOffsets);
  void (*setTexCoordScaleManually)(uint32_t coord, bool enable, uint16_t ss, uint16_t ts);
  void (*setTexCoordBias)(uint32_t coord, bool s, bool t);
  // For integer component types frac is the number of fraction bits: with frac 8, a stored 384
  // means 1.5. Floats ignore it.
  void (*setVtxAttrFmt)(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, uint8_t frac);
  // The two comparisons are joined by op, as in (alpha comp0 ref0) op (alpha comp1 ref1), and a
  // pixel that fails the whole is dropped.
  void (*setAlphaCompare)(uint32_t comp0, uint8_t ref0, uint32_t op, uint32_t comp1, uint8_t ref1);
  // The base is a host pointer and size counts bytes from it. The stride is a single byte, so a
  // caller holding a wider register value must check that it is at most 255 before narrowing it.
  // Arrays lying in guest memory are big-endian and pass false for the last argument.
  void (*setArray)(GXAttr attr, const void* base, uint32_t size, uint8_t stride, bool littleEndian);
  // Here count is in vertices and length in bytes, and both describe the same block. Unlike begin,
  // it reports whether the draw was accepted.
  bool (*submitRawDraw)(uint8_t primitive, GXVtxFmt fmt, const uint8_t* vertices, uint16_t count, uint32_t length);
  // Opens an immediate draw: vertexCount vertices follow through the per-component calls below,
  // and end closes it.
  void (*begin)(uint8_t primitive, GXVtxFmt fmt, uint16_t vertexCount);
  void (*end)();

  // The per-component calls feed one vertex attribute at a time, in the order of the descriptor,
  // and the variant used has to agree with the component count and type set by setVtxAttrFmt.
  // Integer variants pass the raw value, and the format's fraction bits give it its scale.
  void (*position3f32)(float x, float y, float z);
  void (*position3u16)(uint16_t x, uint16_t y, uint16_t z);
  void (*position3s16)(int16_t x, int16_t y, int16_t z);
  void (*position3u8)(uint8_t x, uint8_t y, uint8_t z);
  void (*position3s8)(int8_t x, int8_t y, int8_t z);
  void (*position2f32)(float x, float y);
  void (*position2u16)(uint16_t x, uint16_t y);
  void (*position2s16)(int16_t x, int16_t y);
  void (*position2u8)(uint8_t x, uint8_t y);
  void (*position2s8)(int8_t x, int8_t y);
  void (*normal3f32)(float x, float y, float z);
  void (*normal3u16)(uint16_t x, uint16_t y, uint16_t z);
  void (*normal3s16)(int16_t x, int16_t y, int16_t z);
  void (*normal3u8)(uint8_t x, uint8_t y, uint8_t z);
  void (*normal3s8)(int8_t x, int8_t y, int8_t z);
  void (*color4u8)(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  void (*color3u8)(uint8_t r, uint8_t g, uint8_t b);
  void (*texCoord2f32)(float s, float t);
  void (*texCoord2u16)(uint16_t s, uint16_t t);
  void (*texCoord2s16)(int16_t s, int16_t t);
  void (*texCoord2u8)(uint8_t s, uint8_t t);
  void (*texCoord2s8)(int8_t s, int8_t t);
  void (*texCoord1f32)(float s);
  void (*texCoord1u16)(uint16_t s);
  void (*texCoord1s16)(int16_t s);
  void (*texCoord1u8)(uint8_t s);
  void (*texCoord1s8)(int8_t s);
  // Takes the attribute as well, since a vertex may carry several matrix indices: one for position
  // and one for each texture coordinate. They come before the position in the vertex.
  void (*matrixIndex1u8)(GXAttr attr, uint8_t index);

  void (*initTexObj)(GXTexObj_* obj, const void* data, uint16_t width, uint16_t height, GXTexFmt format,
                     uint32_t wrapS, uint32_t wrapT, bool mipmap);
  // For colour-index formats the texels are palette entries, so tlutName has to name the slot into
  // which loadTlut puts the palette.
  void (*initTexObjCI)(GXTexObj_* obj, const void* data, uint16_t width, uint16_t height, uint32_t format,
                       uint32_t wrapS, uint32_t wrapT, bool mipmap, uint32_t tlutName);
  void (*initTexObjLOD)(GXTexObj_* obj, uint32_t minFilt, uint32_t magFilt, float minLod, float maxLod,
                        float lodBias, bool biasClamp, bool edgeLod, uint32_t maxAniso);
  void (*initTexObjData)(GXTexObj_* obj, const void* data);
  void (*initTexObjWrapMode)(GXTexObj_* obj, uint32_t wrapS, uint32_t wrapT);
  void (*initTexObjTlut)(GXTexObj_* obj, uint32_t tlutName);
  void (*initTexObjUserData)(GXTexObj_* obj, void* userData);
  void (*destroyTexObj)(GXTexObj_* obj);
  void (*loadTexObj)(GXTexObj_* obj, GXTexMapID map);
  void (*initTlutObj)(GXTlutObj* tlut, const void* data, GXTlutFmt format, uint16_t entries);
  void (*loadTlut)(const GXTlutObj* tlut, uint32_t slot);
  void (*destroyTlutObj)(GXTlutObj* tlut);
  void (*setSourceVtxDesc)(GXAttr attr, GXAttrType type);

  // Pixel engine, TEV, indirect texturing, channels and lights.
  void (*setNumIndStages)(uint8_t stages);
  void (*setIndTexOrder)(uint32_t indStage, uint32_t coord, uint32_t map);
  void (*setIndTexCoordScale)(uint32_t indStage, uint32_t scaleS, uint32_t scaleT);
  // Two rows of three floats, scaled by two to the power of scaleExp: an entry of 0.5 with
  // exponent 1 acts as 1.0.
  void (*setIndTexMtx)(uint32_t id, const float m[2][3], int8_t scaleExp);
  void (*setTevDirect)(uint32_t stage);
  void (*setTevIndWarp)(uint32_t stage, uint32_t indStage, bool signedOffset, bool replace, uint32_t mtx);
  void (*setTevIndirect)(uint32_t stage, uint32_t indStage, uint32_t format, uint32_t bias, uint32_t mtx,
                         uint32_t wrapS, uint32_t wrapT, bool addPrev, bool utcLod, uint32_t alphaSel);
  // The mask has one bit per light, the same bits that setChanCtrl combines to choose the lights
  // of a channel.
  void (*loadLightObjImm)(const GXLightObj* light, uint32_t lightMask);
  void (*setChanAmbColor)(uint32_t channel, GXColor color);
  void (*setChanMatColor)(uint32_t channel, GXColor color);
  void (*setNumChans)(uint8_t count);
  void (*setChanCtrl)(uint32_t channel, bool enable, uint32_t ambSrc, uint32_t matSrc, uint32_t lightMask,
                      uint32_t diffFn, uint32_t attnFn);
  void (*setBlendMode)(uint32_t type, uint32_t src, uint32_t dst, uint32_t op);
  void (*setColorUpdate)(bool on);
  void (*setAlphaUpdate)(bool on);
  void (*setZMode)(bool enable, uint32_t func, bool update);
  // With true, depth is tested and written before texturing, so a pixel later dropped by the alpha
  // compare has already left its depth behind. Cut-out textures therefore need false.
  void (*setZCompLoc)(bool beforeTex);
  void (*setPixelFmt)(uint32_t pixelFmt, uint32_t zFmt);
  void (*setDither)(bool on);
  void (*setDstAlpha)(bool enable, uint8_t alpha);
  void (*setFog)(uint32_t type, float startZ, float endZ, float nearZ, float farZ, GXColor color);
  void (*setZTexture)(uint32_t op, GXTexFmt format, uint32_t bias);
  void (*setCullMode)(uint32_t mode);
  void (*setCoPlanar)(bool on);
  void (*setClipMode)(uint32_t mode);
  void (*setNumTevStages)(uint8_t stages);
  void (*setTevOp)(uint32_t stage, uint32_t mode);
  void (*setTevOrder)(uint32_t stage, uint32_t coord, uint32_t map, uint32_t channel);
  // The stage blends a to b by c and adds the result to d, or subtracts it: c at 0 gives d + a, c
  // at 1 gives d + b.
  void (*setTevColorIn)(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  void (*setTevAlphaIn)(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  // Bias and scale are applied to the result of the blend. With clamp off, the output register can
  // hold values below 0 or above 1 for a later stage.
  void (*setTevColorOp)(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t outReg);
  void (*setTevAlphaOp)(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t outReg);
  void (*setTevColor)(uint32_t reg, GXColor color);
  // Components are signed and wider than a byte, so a register can start below 0 or above 255,
  // which setTevColor cannot express.
  void (*setTevColorS10)(uint32_t reg, GXColorS10 color);
  void (*setTevKColor)(uint32_t id, GXColor color);
  void (*setTevKColorSel)(uint32_t stage, uint32_t sel);
  void (*setTevKAlphaSel)(uint32_t stage, uint32_t sel);
  void (*setTevSwapModeTable)(uint32_t table, uint32_t r, uint32_t g, uint32_t b, uint32_t a);
  void (*setTevSwapMode)(uint32_t stage, uint32_t rasSel, uint32_t texSel);
};

// The table in use: the one a test installed, else the renderer's. Inline, as the pipe decoder calls it per command.
extern const GxApi* g_activeGxApi;
// No null test is needed while the pointer is changed through ScopedGxApi alone, as that stores
// the address of a reference. Call it afresh each time: a kept reference would go on using the old
// table after a swap.
inline const GxApi& Gx() { return *g_activeGxApi; }

// Installs a table for the length of a scope. Nested scopes form a chain through previous_, so
// they must end in the reverse of the order in which they began.
class ScopedGxApi {
 public:
  // The table must outlive this object. Pass a named one, as a temporary would be gone at the end
  // of the declaration while the pointer still referred to it.
  explicit ScopedGxApi(const GxApi& api);
  ~ScopedGxApi();
  // A copy would restore the previous table a second time, perhaps over one installed in between.
  ScopedGxApi(const ScopedGxApi&) = delete;
  ScopedGxApi& operator=(const ScopedGxApi&) = delete;

 private:
  // Not owned; the destructor reinstates it and frees nothing.
  const GxApi* previous_;
};
}  // namespace GxBridge
