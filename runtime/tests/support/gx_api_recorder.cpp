// The recording GX stand-in.
#include "support/gx_api_recorder.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

#include "memory/main_ram.h"
#include "memory/memory_regions.h"
#include "tessera/frame/staging.h"
#include "tessera/gx/gx_lighting.h"

namespace GxRecorder {
// Turns calls on the graphics API into text, so that a test can compare them line by line. Every
// table entry formats its name and arguments through Rec, which passes the line to Append and so
// to one shared list. Nothing is drawn; return values are fixed or come from Replies. The init
// entries for textures and palettes also store fields in the caller's object, which the load
// entries print later. Building a ScopedRecordingGx resets the list and the replies, so a test
// changes replies only after that.
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

void Append(std::string line) { Log().push_back(std::move(line)); }

// Returns a filtered copy and leaves the log itself as it was, so a test can still check the
// layout lines afterwards.
std::vector<std::string> WithoutLayout() {
  std::vector<std::string> lines;
  for (const std::string& line : Log()) {
    // rfind with position 0 matches only at the start of the line, and the bracket in each prefix
    // demands the whole name. "GXSetVtxDesc(9, 1)" is dropped, while "GXClearVtxDesc()" stays.
    if (line.rfind("GXSetVtxDesc(", 0) != 0 && line.rfind("GXSetVtxAttrFmt(", 0) != 0 &&
        line.rfind("GXSetSourceVtxDesc(", 0) != 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

// The reference is to one shared object, so a change made by a test takes effect from the next
// recorded call on.
Answers& Replies() {
  static Answers answers;
  return answers;
}

namespace {
// fmt::format_string lets the compiler check the placeholders against the argument types, so a
// wrong placeholder in the table fails the build instead of a test.
template <typename... Args>
void Rec(fmt::format_string<Args...> format, Args&&... args) {
  Append(fmt::format(format, std::forward<Args>(args)...));
}

// Two upper-case digits for each byte, with no separators: the bytes 0x98, 0x00, 0x03 become
// "980003". A count of 0 gives an empty string and reads nothing.
std::string Hex(const void* bytes, uint32_t byteCount) {
  std::string text;
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (uint32_t i = 0; i < byteCount; ++i) text += fmt::format("{:02X}", p[i]);
  return text;
}

// Widening to int keeps the sign: the byte 0xFD prints as -3 here and as 253 through the uint8_t
// overload below.
int I(int8_t v) { return v; }

// Maps a host pointer back to the guest by finding the bank that holds it. A pointer 0x100 bytes
// into a bank whose cached base is 0x80000000 gives 0x80000100; one that lies in no bank gives
// nullopt.
std::optional<uint32_t> GuestAddressOf(const void* host) {
  const auto at = reinterpret_cast<uintptr_t>(host);
  for (const MainRam::Bank& bank : MainRam::kBanks) {
    const auto base = reinterpret_cast<uintptr_t>(Memory::GetPointer(bank.cached, 1));
    // The lower bound must be tested first, because at - base is unsigned and would wrap for a
    // pointer below the bank. The address just past the last byte is already outside.
    if (at >= base && at - base < bank.byteCount) return bank.cached + static_cast<uint32_t>(at - base);
  }
  return std::nullopt;
}

// Guest data shows as its cached guest address when it lies in main RAM.
std::string Data(const void* host) {
  if (host == nullptr) return "null";
  if (const std::optional<uint32_t> guest = GuestAddressOf(host)) return fmt::format("0x{:08X}", *guest);
  // A host address can change from run to run, so only its kind is logged; expected lines stay the
  // same.
  return "host";
}

// What the layer would keep of an initialised object, so that a load can be told apart.
void KeepTexture(GXTexObj_* obj, const void* data, uint16_t width, uint16_t height, uint32_t format) {
  // Just these four fields are written. Wrap modes, mipmap flag and palette name appear in the
  // init line alone, so a later load line does not show them.
  obj->data = data;
  obj->width = width;
  obj->height = height;
  obj->format = format;
}
int I(uint8_t v) { return v; }

// Red, green, blue, alpha in that order: 255, 128, 0, 255 becomes "#FF8000FF".
std::string Color(GXColor c) { return fmt::format("#{:02X}{:02X}{:02X}{:02X}", c.r, c.g, c.b, c.a); }
}  // namespace

// The entries are matched to the members of GxApi by position, so their order must follow that
// struct. Several neighbours have the same signature, such as GXSetDispCopySrc and
// GXSetTexCopySrc; swapping them would still compile and log the wrong name. The lambdas capture
// nothing and reach shared state through Log and Replies.
const GxBridge::GxApi kRecordingGx{
    [](void* base, uint32_t size) -> GXFifoObj* {
      // The pointer is reduced to "buffer" or "null", since its value would differ between runs.
      // The caller gets a null FIFO back.
      Rec("GXInit({}, {})", base != nullptr ? "buffer" : "null", size);
      return nullptr;
    },
    [](GXFifoObj* fifo, void* base, uint32_t size) {
      Rec("GXInitFifoBase({}, {}, {})", fifo != nullptr ? "object" : "null", base != nullptr ? "buffer" : "null",
          size);
    },
    [](GXFifoObj* fifo) {
      Rec("GXSetCPUFifo({})", fifo != nullptr ? "object" : "null");
      // While keepCpuFifo is true, GXGetCPUFifo answers with the FIFO set last, even a null one. A
      // test that wants a fixed answer sets cpuFifo and turns keepCpuFifo off, so that this call
      // is only logged.
      if (Replies().keepCpuFifo) Replies().cpuFifo = fifo;
    },
    [](GXFifoObj* fifo) { Rec("GXSetGPFifo({})", fifo != nullptr ? "object" : "null"); },
    [](GXFifoObj* fifo) { Rec("GXSaveCPUFifo({})", fifo != nullptr ? "object" : "null"); },
    [] {
      Rec("GXGetCPUFifo()");
      return Replies().cpuFifo;
    },
    [] { Rec("GXDrawDone()"); },
    [](void* destination, bool clear) { Rec("GXCopyDisp({}, {})", destination != nullptr ? "xfb" : "null", clear); },
    [](void* destination, bool clear) {
      Rec("GXCopyTex({}, {})", destination != nullptr ? "destination" : "null", clear);
    },
    [](const void* destination) { Rec("GXDestroyCopyTex({})", destination != nullptr ? "destination" : "null"); },
    [] {
      // No copy is written to memory. The answer is a constant and not part of Answers, so a test
      // cannot choose another one.
      Rec("tessera_flush_efb_copies_to_ram()");
      return true;
    },
    [](const void* destination) {
      Rec("tessera_flush_efb_copy_to_ram({})", destination != nullptr ? "destination" : "null");
      return true;
    },
    [](uint16_t l, uint16_t t, uint16_t w, uint16_t h) { Rec("GXSetDispCopySrc({}, {}, {}, {})", l, t, w, h); },
    [](uint16_t l, uint16_t t, uint16_t w, uint16_t h) { Rec("GXSetTexCopySrc({}, {}, {}, {})", l, t, w, h); },
    [](uint16_t w, uint16_t h) { Rec("GXSetDispCopyDst({}, {})", w, h); },
    [](uint16_t w, uint16_t h, GXTexFmt format, bool mipmap) {
      Rec("GXSetTexCopyDst({}, {}, {}, {})", w, h, format, mipmap);
    },
    [](uint32_t mode) { Rec("GXSetDispCopyFrame2Field({})", mode); },
    [](uint32_t clamp) { Rec("GXSetCopyClamp({})", clamp); },
    [](bool antiAlias, const uint8_t pattern[12][2], bool verticalFilter, const uint8_t weights[7]) {
      // Array parameters decay to pointers, so the sizes are given by hand: 12 * 2 = 24 pattern
      // bytes print as 48 digits, and 7 weights as 14.
      Rec("GXSetCopyFilter({}, {}, {}, {})", antiAlias, Hex(pattern, 24), verticalFilter, Hex(weights, 7));
    },
    [](uint32_t gamma) { Rec("GXSetDispCopyGamma({})", gamma); },
    [] { Rec("GXPixModeSync()"); },
    [] { Rec("__GXSetSUTexRegs()"); },
    [] { Rec("GXClearBoundingBox()"); },
    [] { Rec("GXFlush()"); },
    [] {
      Rec("tessera_wait_for_frame_worker()");
      return true;
    },
    [](const void* list, uint32_t byteCount) { Rec("GXCallDisplayList({})", Hex(list, byteCount)); },
    [](uint8_t reg, uint32_t value) { Rec("GXApplyBPReg(0x{:02X}, 0x{:06X})", reg, value); },
    [](GXAttr attr, GXAttrType type) { Rec("GXSetVtxDesc({}, {})", uint32_t{attr}, uint32_t{type}); },
    [] { Rec("GXClearVtxDesc()"); },
    [](uint8_t count) { Rec("GXSetNumTexGens({})", I(count)); },
    [](uint32_t id, uint32_t type, uint32_t src, uint32_t mtx, bool normalize, uint32_t postMtx) {
      Rec("GXSetTexCoordGen2({}, {}, {}, {}, {}, {})", id, type, src, mtx, normalize, postMtx);
    },
    [](uint32_t coord, bool line, bool point) { Rec("GXEnableTexOffsets({}, {}, {})", coord, line, point); },
    [](uint8_t width, uint32_t texOffsets) { Rec("GXSetLineWidth({}, {})", I(width), texOffsets); },
    [](uint8_t size, uint32_t texOffsets) { Rec("GXSetPointSize({}, {})", I(size), texOffsets); },
    [](uint32_t coord, bool enable, uint16_t ss, uint16_t ts) {
      Rec("GXSetTexCoordScaleManually({}, {}, {}, {})", coord, enable, ss, ts);
    },
    [](uint32_t coord, bool s, bool t) { Rec("GXSetTexCoordBias({}, {}, {})", coord, s, t); },
    [](GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, uint8_t frac) {
      // Attribute, count and type appear as numbers, not as enumerator names, so expected lines
      // must be written with the numbers.
      Rec("GXSetVtxAttrFmt({}, {}, {}, {}, {})", fmt, uint32_t{attr}, uint32_t{cnt}, uint32_t{type}, I(frac));
    },
    [](uint32_t comp0, uint8_t ref0, uint32_t op, uint32_t comp1, uint8_t ref1) {
      Rec("GXSetAlphaCompare({}, {}, {}, {}, {})", comp0, I(ref0), op, comp1, I(ref1));
    },
    [](GXAttr attr, const void*, uint32_t size, uint8_t stride, bool littleEndian) {
      // The array's pointer is left out of the line, so two calls that differ only in where the
      // data lies look the same in the log.
      Rec("GXSetArray({}, {}, {}, {})", uint32_t{attr}, size, I(stride), littleEndian);
    },
    [](uint8_t primitive, GXVtxFmt fmt, const uint8_t* vertices, uint16_t count, uint32_t length) {
      // The line is written before the replies are consulted, so a draw that overflows or is
      // refused still shows in the log. The vertex text is as long as length says, not count: 3
      // vertices of 6 bytes have length 18 and print as 36 digits.
      Rec("submit_raw_draw(0x{:02X}, {}, {}, {}, {})", primitive, fmt, Hex(vertices, length), count, length);
      // Tested before rawDrawAccepted, so when a test sets an overflow the exception wins whatever
      // the other reply says.
      if (Replies().rawDrawOverflows) throw tessera::gfx::StagingCapacityError("raw draw larger than any batch");
      return Replies().rawDrawAccepted;
    },
    [](uint8_t primitive, GXVtxFmt fmt, uint16_t count) { Rec("GXBegin(0x{:02X}, {}, {})", primitive, fmt, count); },
    [] { Rec("GXEnd()"); },
    [](float x, float y, float z) { Rec("GXPosition3f32({}, {}, {})", x, y, z); },
    [](uint16_t x, uint16_t y, uint16_t z) { Rec("GXPosition3u16({}, {}, {})", x, y, z); },
    [](int16_t x, int16_t y, int16_t z) { Rec("GXPosition3s16({}, {}, {})", x, y, z); },
    [](uint8_t x, uint8_t y, uint8_t z) { Rec("GXPosition3u8({}, {}, {})", I(x), I(y), I(z)); },
    [](int8_t x, int8_t y, int8_t z) { Rec("GXPosition3s8({}, {}, {})", I(x), I(y), I(z)); },
    [](float x, float y) { Rec("GXPosition2f32({}, {})", x, y); },
    [](uint16_t x, uint16_t y) { Rec("GXPosition2u16({}, {})", x, y); },
    [](int16_t x, int16_t y) { Rec("GXPosition2s16({}, {})", x, y); },
    [](uint8_t x, uint8_t y) { Rec("GXPosition2u8({}, {})", I(x), I(y)); },
    [](int8_t x, int8_t y) { Rec("GXPosition2s8({}, {})", I(x), I(y)); },
    [](float x, float y, float z) { Rec("GXNormal3f32({}, {}, {})", x, y, z); },
    [](uint16_t x, uint16_t y, uint16_t z) { Rec("GXNormal3u16({}, {}, {})", x, y, z); },
    [](int16_t x, int16_t y, int16_t z) { Rec("GXNormal3s16({}, {}, {})", x, y, z); },
    [](uint8_t x, uint8_t y, uint8_t z) { Rec("GXNormal3u8({}, {}, {})", I(x), I(y), I(z)); },
    [](int8_t x, int8_t y, int8_t z) { Rec("GXNormal3s8({}, {}, {})", I(x), I(y), I(z)); },
    [](uint8_t r, uint8_t g, uint8_t b, uint8_t a) { Rec("GXColor4u8({}, {}, {}, {})", I(r), I(g), I(b), I(a)); },
    [](uint8_t r, uint8_t g, uint8_t b) { Rec("GXColor3u8({}, {}, {})", I(r), I(g), I(b)); },
    [](float s, float t) { Rec("GXTexCoord2f32({}, {})", s, t); },
    [](uint16_t s, uint16_t t) { Rec("GXTexCoord2u16({}, {})", s, t); },
    [](int16_t s, int16_t t) { Rec("GXTexCoord2s16({}, {})", s, t); },
    [](uint8_t s, uint8_t t) { Rec("GXTexCoord2u8({}, {})", I(s), I(t)); },
    [](int8_t s, int8_t t) { Rec("GXTexCoord2s8({}, {})", I(s), I(t)); },
    [](float s) { Rec("GXTexCoord1f32({})", s); },
    [](uint16_t s) { Rec("GXTexCoord1u16({})", s); },
    [](int16_t s) { Rec("GXTexCoord1s16({})", s); },
    [](uint8_t s) { Rec("GXTexCoord1u8({})", I(s)); },
    [](int8_t s) { Rec("GXTexCoord1s8({})", I(s)); },
    [](GXAttr attr, uint8_t index) { Rec("GXMatrixIndex1u8({}, {})", uint32_t{attr}, I(index)); },
    [](GXTexObj_* obj, const void* data, uint16_t width, uint16_t height, GXTexFmt format, uint32_t wrapS,
       uint32_t wrapT, bool mipmap) {
      // The fields are kept so that a load can name the texture. A 64 by 32 texture of format 6 at
      // guest address 0x80100000 later loads as "GXLoadTexObj(64x32 0x6 0x80100000, ...".
      KeepTexture(obj, data, width, height, format);
      Rec("GXInitTexObj({}, {}, {}, 0x{:X}, {}, {}, {})", Data(data), width, height, format, wrapS, wrapT, mipmap);
    },
    [](GXTexObj_* obj, const void* data, uint16_t width, uint16_t height, uint32_t format, uint32_t wrapS,
       uint32_t wrapT, bool mipmap, uint32_t tlutName) {
      // The palette name is logged but not stored, so the load line of an indexed texture has the
      // same form as that of a direct one.
      KeepTexture(obj, data, width, height, format);
      Rec("GXInitTexObjCI({}, {}, {}, 0x{:X}, {}, {}, {}, {})", Data(data), width, height, format, wrapS, wrapT,
          mipmap, tlutName);
    },
    [](GXTexObj_*, uint32_t minFilt, uint32_t magFilt, float minLod, float maxLod, float lodBias, bool biasClamp,
       bool edgeLod, uint32_t maxAniso) {
      // Floats print in their shortest form and flags as words: 1.0f is "1", 0.5f is "0.5", and a
      // set flag is "true".
      Rec("GXInitTexObjLOD({}, {}, {}, {}, {}, {}, {}, {})", minFilt, magFilt, minLod, maxLod, lodBias, biasClamp,
          edgeLod, maxAniso);
    },
    [](GXTexObj_* obj, const void* data) {
      // Only the data pointer changes. Size and format remain from the earlier init, so the next
      // load line pairs the new address with the old dimensions.
      obj->data = data;
      Rec("GXInitTexObjData({})", Data(data));
    },
    [](GXTexObj_*, uint32_t wrapS, uint32_t wrapT) { Rec("GXInitTexObjWrapMode({}, {})", wrapS, wrapT); },
    [](GXTexObj_*, uint32_t tlutName) { Rec("GXInitTexObjTlut({})", tlutName); },
    [](GXTexObj_*, void* userData) { Rec("GXInitTexObjUserData({})", Data(userData)); },
    [](GXTexObj_*) { Rec("GXDestroyTexObj()"); },
    [](GXTexObj_* obj, GXTexMapID map) {
      // The object is described by its stored fields, not by its own address, so it must have gone
      // through an init entry first. Two objects with equal fields give equal lines.
      Rec("GXLoadTexObj({}x{} 0x{:X} {}, {})", obj->width, obj->height, obj->format, Data(obj->data), map);
    },
    [](GXTlutObj* tlut, const void* data, GXTlutFmt format, uint16_t entries) {
      // Data and entry count are stored for the GXLoadTlut line; the format shows in the init line
      // alone.
      tlut->data = data;
      tlut->entries = entries;
      Rec("GXInitTlutObj({}, {}, {})", Data(data), format, entries);
    },
    [](const GXTlutObj* tlut, uint32_t slot) { Rec("GXLoadTlut({} {}, {})", Data(tlut->data), tlut->entries, slot); },
    [](GXTlutObj*) { Rec("GXDestroyTlutObj()"); },
    [](GXAttr attr, GXAttrType type) { Rec("GXSetSourceVtxDesc({}, {})", uint32_t{attr}, uint32_t{type}); },
    [](uint8_t stages) { Rec("GXSetNumIndStages({})", I(stages)); },
    [](uint32_t indStage, uint32_t coord, uint32_t map) { Rec("GXSetIndTexOrder({}, {}, {})", indStage, coord, map); },
    [](uint32_t indStage, uint32_t s, uint32_t t) { Rec("GXSetIndTexCoordScale({}, {}, {})", indStage, s, t); },
    [](uint32_t id, const float m[2][3], int8_t scaleExp) {
      // The rows are separated by a semicolon. Rows 0.5 0 0 and 0 0.5 0 with exponent -1 print as
      // "[0.5 0 0; 0 0.5 0], -1" after the id.
      Rec("GXSetIndTexMtx({}, [{} {} {}; {} {} {}], {})", id, m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2],
          I(scaleExp));
    },
    [](uint32_t stage) { Rec("GXSetTevDirect({})", stage); },
    [](uint32_t stage, uint32_t indStage, bool signedOffset, bool replace, uint32_t mtx) {
      Rec("GXSetTevIndWarp({}, {}, {}, {}, {})", stage, indStage, signedOffset, replace, mtx);
    },
    [](uint32_t stage, uint32_t indStage, uint32_t format, uint32_t bias, uint32_t mtx, uint32_t wrapS,
       uint32_t wrapT, bool addPrev, bool utcLod, uint32_t alphaSel) {
      Rec("GXSetTevIndirect({}, {}, {}, {}, {}, {}, {}, {}, {}, {})", stage, indStage, format, bias, mtx, wrapS, wrapT,
          addPrev, utcLod, alphaSel);
    },
    [](const GXLightObj* l, uint32_t mask) {
      float x = 0, y = 0, z = 0;
      // The direction comes from the layer's getter, called directly and not through this table,
      // while attenuation and position are read straight from the object's fields.
      GXGetLightDir(l, &x, &y, &z);
      Rec("GXLoadLightObjImm({} attn [{} {} {} {} {} {}] pos [{} {} {}] dir [{} {} {}], {})", Color(l->color), l->a0,
          l->a1, l->a2, l->k0, l->k1, l->k2, l->px, l->py, l->pz, x, y, z, mask);
    },
    [](uint32_t channel, GXColor color) { Rec("GXSetChanAmbColor({}, {})", channel, Color(color)); },
    [](uint32_t channel, GXColor color) { Rec("GXSetChanMatColor({}, {})", channel, Color(color)); },
    [](uint8_t count) { Rec("GXSetNumChans({})", I(count)); },
    [](uint32_t channel, bool enable, uint32_t ambSrc, uint32_t matSrc, uint32_t lightMask, uint32_t diffFn,
       uint32_t attnFn) {
      Rec("GXSetChanCtrl({}, {}, {}, {}, {}, {}, {})", channel, enable, ambSrc, matSrc, lightMask, diffFn, attnFn);
    },
    [](uint32_t type, uint32_t src, uint32_t dst, uint32_t op) {
      Rec("GXSetBlendMode({}, {}, {}, {})", type, src, dst, op);
    },
    [](bool on) { Rec("GXSetColorUpdate({})", on); },
    [](bool on) { Rec("GXSetAlphaUpdate({})", on); },
    [](bool enable, uint32_t func, bool update) { Rec("GXSetZMode({}, {}, {})", enable, func, update); },
    [](bool beforeTex) { Rec("GXSetZCompLoc({})", beforeTex); },
    [](uint32_t pixelFmt, uint32_t zFmt) { Rec("GXSetPixelFmt({}, {})", pixelFmt, zFmt); },
    [](bool on) { Rec("GXSetDither({})", on); },
    [](bool enable, uint8_t alpha) { Rec("GXSetDstAlpha({}, {})", enable, I(alpha)); },
    [](uint32_t type, float startZ, float endZ, float nearZ, float farZ, GXColor color) {
      Rec("GXSetFog({}, {}, {}, {}, {}, {})", type, startZ, endZ, nearZ, farZ, Color(color));
    },
    [](uint32_t op, GXTexFmt format, uint32_t bias) { Rec("GXSetZTexture({}, {}, {})", op, format, bias); },
    [](uint32_t mode) { Rec("GXSetCullMode({})", mode); },
    [](bool on) { Rec("GXSetCoPlanar({})", on); },
    [](uint32_t mode) { Rec("GXSetClipMode({})", mode); },
    [](uint8_t stages) { Rec("GXSetNumTevStages({})", I(stages)); },
    [](uint32_t stage, uint32_t mode) { Rec("GXSetTevOp({}, {})", stage, mode); },
    [](uint32_t stage, uint32_t coord, uint32_t map, uint32_t channel) {
      Rec("GXSetTevOrder({}, {}, {}, {})", stage, coord, map, channel);
    },
    [](uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
      Rec("GXSetTevColorIn({}, {}, {}, {}, {})", stage, a, b, c, d);
    },
    [](uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
      // Same signature as the colour entry above, so the name in the line is all that tells the
      // two apart.
      Rec("GXSetTevAlphaIn({}, {}, {}, {}, {})", stage, a, b, c, d);
    },
    [](uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t outReg) {
      Rec("GXSetTevColorOp({}, {}, {}, {}, {}, {})", stage, op, bias, scale, clamp, outReg);
    },
    [](uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t outReg) {
      Rec("GXSetTevAlphaOp({}, {}, {}, {}, {}, {})", stage, op, bias, scale, clamp, outReg);
    },
    [](uint32_t reg, GXColor color) { Rec("GXSetTevColor({}, {})", reg, Color(color)); },
    [](uint32_t reg, GXColorS10 c) { Rec("GXSetTevColorS10({}, {} {} {} {})", reg, c.r, c.g, c.b, c.a); },
    [](uint32_t id, GXColor color) { Rec("GXSetTevKColor({}, {})", id, Color(color)); },
    [](uint32_t stage, uint32_t sel) { Rec("GXSetTevKColorSel({}, {})", stage, sel); },
    [](uint32_t stage, uint32_t sel) { Rec("GXSetTevKAlphaSel({}, {})", stage, sel); },
    [](uint32_t table, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
      Rec("GXSetTevSwapModeTable({}, {}, {}, {}, {})", table, r, g, b, a);
    },
    [](uint32_t stage, uint32_t rasSel, uint32_t texSel) {
      Rec("GXSetTevSwapMode({}, {}, {})", stage, rasSel, texSel);
    },
};

// The table is installed first and the shared state reset afterwards. Nothing is cleared when the
// scope ends, so the log can still be read then, but building a second recorder discards the lines
// and replies of the first.
ScopedRecordingGx::ScopedRecordingGx() : scope_(kRecordingGx) {
  Log().clear();
  // Restores the defaults of Answers, which also drops a FIFO pointer kept from an earlier test
  // whose object may be gone.
  Replies() = {};
}
}  // namespace GxRecorder
