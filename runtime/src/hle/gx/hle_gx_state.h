// The bridge's own copy of the vertex layout (descriptor, formats, arrays), the per-vertex stream cursor and the
// gather-pipe stage. Guest thread only.
#pragma once

#include <cstdint>

namespace GxBridge {
inline constexpr uint32_t kAttrCount = 26;
inline constexpr uint32_t kNoAttr = 255;

// The stage's usual room: once a store would pass it, the staged bytes move to the front, unless the command at the
// head (or what is staged) is longer.
inline constexpr uint64_t kStageWindowBytes = 4096;
// The widest vertex with every attribute direct: nine matrix indices, a position of three and a normal of nine
// 4-byte components, two 4-byte colours, eight texture coordinates of two and five more attributes of one.
inline constexpr uint64_t kWidestDirectVertexBytes = 9 + 3 * 4 + 9 * 4 + 2 * 4 + 8 * 2 * 4 + 5 * 4;
// The longest command: a draw of 65,535 such vertices after its head (an XF load takes 262,149 bytes at most).
inline constexpr uint64_t kLongestCommandBytes = 3 + 65535 * kWidestDirectVertexBytes;
// The whole stage: the longest command behind a window's worth of bytes, so that it is staged whole where it begins.
inline constexpr uint64_t kStageBytes = kStageWindowBytes + kLongestCommandBytes;

// The stage's bytes: one buffer of the process, kept apart from the state so that copying or resetting the state
// stays cheap. Pages are only touched as far as the longest command staged so far.
extern uint8_t g_pipeStageBytes[kStageBytes];
struct PipeStage {
  uint8_t* data() const { return g_pipeStageBytes; }
  uint8_t& operator[](uint64_t at) const { return g_pipeStageBytes[at]; }
};

// GX attribute numbers the decoders name.
namespace attr {
inline constexpr uint32_t kPosition = 9;
inline constexpr uint32_t kNormal = 10;
inline constexpr uint32_t kColor0 = 11;
inline constexpr uint32_t kColor1 = 12;
inline constexpr uint32_t kTexCoord0 = 13;
inline constexpr uint32_t kTexCoord7 = 20;
inline constexpr uint32_t kNbt = 25;
}  // namespace attr

// Input types of the descriptor.
namespace input {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kDirect = 1;
inline constexpr uint32_t kIndex8 = 2;
inline constexpr uint32_t kIndex16 = 3;
}  // namespace input

struct VtxAttrFmt {
  uint32_t cnt = 0;
  uint32_t type = 0;
  uint8_t frac = 0;
  bool operator==(const VtxAttrFmt&) const = default;
};

struct ArrayBinding {
  uint32_t base = 0;  // guest address of element 0; 0 = none
  uint32_t stride = 0;
};

struct HleGxState {
  uint32_t vtxDesc[kAttrCount] = {};
  VtxAttrFmt vtxAttrFmt[8][kAttrCount] = {};
  uint64_t vtxStateKey = 0;
  bool vtxStateKeyDirty = false;
  ArrayBinding arrays[kAttrCount] = {};
  uint32_t streamFmt = 0;
  uint32_t streamPrim = 0;
  uint32_t streamRemaining = 0;
  bool streamActive = false;
  bool streamBegun = false;
  // Set when the draw begins: its arrays are unreadable, so its vertices are consumed and none reaches the layer.
  bool streamDropped = false;
  uint32_t curAttr = 0;
  uint32_t curComp = 0;
  float compFloat[9] = {};
  uint32_t compRaw[9] = {};
  PipeStage staging;
  uint64_t stagingPos = 0;
  uint64_t stagingLen = 0;
  // The bytes the command at the stage's head is known to need (its whole length once its head is staged, else
  // its head's; 0 while unknown), so that the stores filling it in are not decoded again one by one. Dropped when
  // the head moves or the layout changes.
  uint64_t headCommandLength = 0;
  // The stage end (stagingPos + stagingLen) below which a pipe store only stages its bytes: the head command cannot
  // be complete before it and the stage has room for the widest store. 0 sends every store the careful way; dropped
  // with headCommandLength and whenever the stage moves.
  uint64_t storeLimit = 0;
  // Bytes of one vertex of each format when every enabled attribute is direct (0 when one is not), as last
  // measured; bit f of directVertexSizeKnown says format f's is. Dropped when the layout changes.
  uint32_t directVertexSize[8] = {};
  uint32_t directVertexSizeKnown = 0;
  // Set from a process-wide count at each layout change, so that a push can tell the layout it last sent is still
  // the one in force; 0 for a layout never changed through LayoutChanged or ForgetMeasures.
  uint64_t layoutStamp = 0;

  void ResetVertex();
  // Drops `byteCount` staged bytes from the front; an emptied stage starts over at 0.
  void Consume(uint64_t byteCount) {
    stagingPos += byteCount;
    stagingLen -= byteCount;
    if (stagingLen == 0) stagingPos = 0;
    headCommandLength = 0;
    storeLimit = 0;
  }
  // After a change of the descriptor or a format: the key is worked out again and a staged draw measured again.
  void LayoutChanged();
  // Drops the staged command's length and the vertex sizes, which were measured on a layout now replaced.
  void ForgetMeasures();
  uint32_t NextEnabledAttr(int after) const;
  static uint32_t GetExpectedCompCount(uint32_t attribute, const VtxAttrFmt& format);
};

// Bytes of one component of a position, normal or texture coordinate.
uint32_t ComponentBytes(uint32_t type);
// Bytes of one colour of `format` in the pipe.
uint32_t DirectColorBytes(const VtxAttrFmt& format);
// Bytes of one colour of `format` read from an array element (RGBX8 without its pad byte).
uint32_t ArrayColorBytes(const VtxAttrFmt& format);
}  // namespace GxBridge

extern GxBridge::HleGxState g_hleGxState;
