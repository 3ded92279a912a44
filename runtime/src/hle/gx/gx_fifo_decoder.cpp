// Gather-pipe decoding: the stage, the command loop, raw and streamed draws, and bursts.
#include "hle/gx/gx_fifo_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <exception>

#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_cp_decode.h"
#include "hle/gx/gx_display_list_record.h"
#include "hle/gx/gx_display_list_call.h"
#include "hle/gx/gx_display_list_push.h"
#include "hle/gx/gx_frame_boundary.h"
#include "hle/gx/gx_vertex_stream.h"
#include "hle/gx/hle_gx_state.h"
#include "hle/vi/renderer_frame.h"
#include "tessera/frame/staging.h"

bool g_alphaCompareValid = false;

namespace GxBridge {
namespace {
static_assert(kLongestXfLoad <= kLongestCommandBytes, "the stage holds every XF load whole");

HleGxState& S() { return g_hleGxState; }

// Where the staged bytes may end: the window, or the whole stage while the command at the head, or what is staged
// with `more` bytes, is longer than the window (a long command is staged whole where it begins).
inline uint64_t StageRoomEnd(const HleGxState& s, uint64_t more) {
  return std::max(s.headCommandLength, s.stagingLen + more) > kStageWindowBytes ? kStageBytes : kStageWindowBytes;
}

uint32_t Big16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t Big32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

void Consume(uint64_t byteCount) { S().Consume(byteCount); }

uint32_t XfLength(const uint8_t* command) { return 9 + 1024 * uint32_t{command[1]} + 4 * uint32_t{command[2]}; }

uint8_t DrawPrimitive(uint8_t opcode) {
  static constexpr uint8_t kPrimitives[8] = {0x80, 0x80, 0x90, 0x98, 0xA0, 0xA8, 0xB0, 0xB8};
  return kPrimitives[(opcode & 0x78) >> 3];
}

// Bytes of one vertex when every enabled attribute is direct; 0 when one is not or the size is 0. Out of line: it
// runs once a layout.
[[gnu::noinline]] uint32_t MeasureDirectVertexSize(uint32_t fmt) {
  uint32_t size = 0;
  for (uint32_t a = 0; a < kAttrCount; ++a) {
    const uint32_t inputType = S().vtxDesc[a];
    if (inputType == input::kNone) continue;
    if (inputType != input::kDirect) return 0;
    const VtxAttrFmt& f = S().vtxAttrFmt[fmt][a];
    const uint32_t c = ComponentBytes(f.type);
    if (a <= 8) {
      size += 1;
    } else if (a == attr::kPosition) {
      size += (f.cnt == 0 ? 2 : 3) * c;
    } else if (a == attr::kNormal) {
      size += (f.cnt == 1 || f.cnt == 2 ? 9 : 3) * c;
    } else if (a == attr::kColor0 || a == attr::kColor1) {
      size += DirectColorBytes(f);
    } else if (a <= attr::kTexCoord7) {
      size += (f.cnt == 0 ? 1 : 2) * c;
    } else {
      size += c;
    }
  }
  return size;
}

inline uint32_t DirectVertexSize(uint32_t fmt) {
  HleGxState& s = S();
  const uint32_t bit = 1u << fmt;
  if ((s.directVertexSizeKnown & bit) == 0) {
    s.directVertexSize[fmt] = MeasureDirectVertexSize(fmt);
    s.directVertexSizeKnown |= bit;
  }
  return s.directVertexSize[fmt];
}

void ApplyXf(const uint8_t* command, uint32_t length) {
  Gx().callDisplayList(command, length);
  g_tesseraFrameHadWork = true;
}

void ApplyAlphaCompareDefault() {
  if (g_alphaCompareValid) return;
  g_alphaCompareValid = true;
  Gx().setAlphaCompare(7, 0, 0, 7, 0);
}

void ArmStream(uint8_t opcode, uint16_t count) {
  S().streamFmt = opcode & 7;
  S().streamPrim = DrawPrimitive(opcode);
  S().streamRemaining = count;
  S().streamActive = true;
  S().streamBegun = false;
  S().ResetVertex();
}

// A draw over an array no region holds is dropped whole when it begins: its vertices are still cut from the pipe.
void RunStream() {
  if (!S().streamBegun) {
    S().streamDropped = !IndexedArraysReadable(S().streamFmt);
    if (!S().streamDropped) {
      EnsureTesseraFrameActive();
      ApplyTesseraVtxStateForRawBegin(S().streamFmt);
      ApplyAlphaCompareDefault();
      Gx().begin(static_cast<uint8_t>(S().streamPrim), S().streamFmt, static_cast<uint16_t>(S().streamRemaining));
      g_tesseraFrameHadWork = true;
    }
    S().streamBegun = true;
  }
  RunVertexStream();
}

void SetRawDrawState(uint8_t prim, uint32_t fmt, uint16_t count) {
  HleGxState& s = S();
  s.streamFmt = fmt;
  s.streamPrim = prim;
  s.streamRemaining = count;
  s.streamActive = false;
  s.streamBegun = false;
}

// What a raw draw needs before it: an open frame, format `fmt`'s layout pushed and the alpha default sent.
[[gnu::noinline]] void PrepareRawDraw(uint8_t prim, uint32_t fmt, uint16_t count) {
  EnsureTesseraFrameActive();
  SetRawDrawState(prim, fmt, count);
  ApplyTesseraVtxStateForRawBegin(fmt);
  ApplyAlphaCompareDefault();
}

// Whether PrepareRawDraw would do nothing but set the draw's state: a frame open, the alpha default sent and
// format `fmt`'s whole layout pushed under the current stamp.
inline bool RawDrawPrepared(uint32_t fmt) {
  const uint64_t stamp = S().layoutStamp;
  return g_tesseraFrameActive && g_alphaCompareValid && stamp != 0 && g_appliedVtxState.immediateStamp == stamp &&
         g_appliedVtxState.immediateFmt == fmt;
}

// A direct draw of `length` bytes at `command` to the graphics layer in one piece; false when it takes it not.
// Inline, so that a draw behind an unchanged layout calls only the layer.
[[gnu::always_inline]] inline bool SubmitRawDraw(const uint8_t* command, uint32_t length, uint8_t prim, uint32_t fmt,
                                                 uint16_t count) {
  if (RawDrawPrepared(fmt)) {
    SetRawDrawState(prim, fmt, count);
  } else {
    PrepareRawDraw(prim, fmt, count);
  }
  try {
    if (!Gx().submitRawDraw(prim, fmt, command + 3, count, length - 3)) return false;
  } catch (const tessera::gfx::StagingCapacityError&) {
    // No staging batch holds it: the per-attribute path drops it with the command stream's warning, and the pipe
    // goes on.
    return false;
  }
  g_tesseraFrameHadWork = true;
  return true;
}

enum class Progress { Consumed, Wait };

// The commands by opcode with the bytes of each one's command (of the head that gives its length, for XF loads and
// draws), so that one table load picks the handler and the bytes it needs staged.
enum class Kind : uint8_t { Skip, Bp, Cp, XfLoad, IndexedXfLoad, CallList, Draw };
struct Opcode {
  Kind kind = Kind::Skip;
  uint8_t headBytes = 1;
};

constexpr std::array<Opcode, 256> MakeOpcodes() {
  std::array<Opcode, 256> opcodes{};
  for (uint32_t op = 0; op < 256; ++op) {
    Opcode opcode;
    if (op == 0x61) {
      opcode = {Kind::Bp, 5};
    } else if (op >= 0x08 && op <= 0x0F) {
      opcode = {Kind::Cp, 6};
    } else if (op >= 0x10 && op <= 0x17) {
      opcode = {Kind::XfLoad, 3};
    } else if (op >= 0x20 && op <= 0x3F) {
      opcode = {Kind::IndexedXfLoad, 5};
    } else if (op >= 0x40 && op <= 0x47) {
      opcode = {Kind::CallList, 9};
    } else if (op >= 0x80 && op <= 0xBF) {
      opcode = {Kind::Draw, 3};
    }
    opcodes[op] = opcode;
  }
  return opcodes;
}
constexpr std::array<Opcode, 256> kOpcodes = MakeOpcodes();

// A run of commands' cursor written back: `len` bytes are left staged. The stage's end stays where it is over a
// run, so the bytes before them are consumed.
void StoreCursor(uint64_t len) { Consume(S().stagingLen - len); }

// Bytes of the staged command at `head`, as far as the `len` staged bytes hold it.
uint64_t CommandBytesAt(const uint8_t* head, uint64_t len) {
  const Opcode opcode = kOpcodes[head[0]];
  uint64_t bytes = opcode.headBytes;
  if (len >= bytes && opcode.kind == Kind::XfLoad) bytes = XfLength(head);
  if (len >= bytes && opcode.kind == Kind::Draw) bytes = 3 + uint64_t{Big16(head + 1)} * DirectVertexSize(head[0] & 7);
  return std::min(bytes, len);
}

// The end of a run of commands; `waitFor` is the bytes the head command needs (0: none).
Progress Stop(uint64_t len, uint64_t waitFor) {
  StoreCursor(len);
  S().headCommandLength = waitFor;
  return waitFor == 0 ? Progress::Consumed : Progress::Wait;
}

// Decodes staged commands; Wait when the head command waits for more bytes, Consumed when the stage is empty or a
// stream was armed. The cursor stays in registers over the run: the handlers of the pipe's
// own commands read no stage, those that play a list or arm a stream find it written back, and a handler that
// throws has its command consumed, with those behind it left staged.
[[gnu::always_inline]] inline Progress RunCommandLoop() {
  HleGxState& s = S();
  if (s.streamActive || s.stagingLen == 0) return Progress::Consumed;
  uint64_t pos = s.stagingPos;
  uint64_t len = s.stagingLen;
  try {
    while (len > 0) {
      const uint8_t* head = s.staging.data() + pos;
      const Opcode opcode = kOpcodes[head[0]];
      // An XF load or a draw needs at least its head, which gives its whole length.
      if (len < opcode.headBytes) return Stop(len, opcode.headBytes);
      uint64_t step = opcode.headBytes;
      // The kinds in order of frequency: a chain of predicted branches dispatches faster here than a jump table.
      const Kind kind = opcode.kind;
      if (kind == Kind::Bp) {
        Gx().applyBpReg(head[1], (uint32_t{head[2]} << 16) | (uint32_t{head[3]} << 8) | head[4]);
      } else if (kind == Kind::Cp) {
        const uint32_t value = Big32(head + 2);
        if (!GxCpDecode::RepeatsLayoutWrite(head[1], value)) GxCpDecode::ApplyCpRegWrite(head[1], value);
      } else if (kind == Kind::Draw) {
        const uint16_t count = static_cast<uint16_t>(Big16(head + 1));
        if (count != 0) {
          const uint32_t fmt = head[0] & 7;
          const uint64_t vertexSize = DirectVertexSize(fmt);
          const uint64_t length = 3 + count * vertexSize;
          // Every direct draw is staged whole, however long: the stage holds the longest.
          const bool raw = vertexSize != 0;
          if (raw && len < length) return Stop(len, length);
          if (!raw || !SubmitRawDraw(head, static_cast<uint32_t>(length), DrawPrimitive(head[0]), fmt, count)) {
            StoreCursor(len - 3);
            ArmStream(head[0], count);
            return Progress::Consumed;
          }
          step = length;
        }
      } else if (kind == Kind::XfLoad) {
        const uint32_t length = XfLength(head);
        if (len < length) return Stop(len, length);
        ApplyXf(head, length);
        step = length;
      } else if (kind == Kind::IndexedXfLoad) {
        ApplyIndexedXfLoad(head);
      } else if (kind == Kind::CallList) {
        // The list is played with the stage as it stands after this command.
        const uint32_t address = Big32(head + 1);
        const uint32_t size = Big32(head + 5);
        pos += 9;
        len -= 9;
        StoreCursor(len);
        if (address != 0 && size != 0) GX__CallDisplayList_80039910(address, size);
        pos = s.stagingPos;
        len = s.stagingLen;
        if (s.streamActive) return Progress::Consumed;
        continue;
      }
      pos += step;
      len -= step;
    }
  } catch (...) {
    StoreCursor(len - CommandBytesAt(s.staging.data() + pos, len));
    throw;
  }
  return Stop(len, 0);
}

constexpr uint32_t kDroppedCommandWarnings = 32;
uint32_t g_droppedCommandWarnings = 0;

// No exception leaves a pipe store: a command whose handling threw (the layer out of room, an allocation) is
// dropped with the draw it was streaming, reported within a cap, and the bytes behind it decode at the next store.
[[gnu::cold]] void DropFailedCommand(const std::exception& error) {
  HleGxState& s = S();
  s.streamActive = false;
  s.streamBegun = false;
  s.headCommandLength = 0;
  s.storeLimit = 0;
  if (g_droppedCommandWarnings++ < kDroppedCommandWarnings) {
    std::fprintf(stderr, "[gx] gather-pipe command dropped: %s\n", error.what());
    std::fflush(stderr);
  }
}

// Room for `byteCount` more staged bytes; false when the stage cannot hold them.
bool MakeRoom(uint32_t byteCount) {
  HleGxState& s = S();
  const uint64_t roomEnd = StageRoomEnd(s, byteCount);
  if (s.stagingPos + s.stagingLen + byteCount <= roomEnd) return true;
  if (s.stagingLen == 0) {
    s.stagingPos = 0;
  } else if (s.stagingPos != 0) {
    std::memmove(s.staging.data(), s.staging.data() + s.stagingPos, s.stagingLen);
    s.stagingPos = 0;
    s.storeLimit = 0;
  }
  return s.stagingLen + byteCount <= roomEnd;
}

// The widest pipe store, which the stage must have room for below the store limit.
constexpr uint64_t kWidestStore = 4;

// The one place the store limit is set, once the decoder has gone as far as the staged bytes allow: a list being
// recorded or a stream sees every store; else the stores only stage until the head command can be complete (the
// next byte when its length is unknown) or the stage's room ends.
[[gnu::always_inline]] inline void SetStoreLimit() {
  HleGxState& s = S();
  if (g_dlRecordState.active || s.streamActive) {
    s.storeLimit = 0;
    return;
  }
  const uint64_t needed = std::max(s.headCommandLength, s.stagingLen + 1);
  s.storeLimit = std::min(s.stagingPos + needed, StageRoomEnd(s, 0) - (kWidestStore - 1));
}

// Out of line, so that the stores calling it save no registers.
[[gnu::noinline]] void Decode() {
  try {
    if (!S().streamActive && S().headCommandLength <= S().stagingLen) RunCommandLoop();
    if (S().streamActive) RunStream();
  } catch (const std::exception& error) {
    DropFailedCommand(error);
  }
  SetStoreLimit();
}

// Decodes until the staged bytes allow no more, the commands behind a stream that ends included.
void DecodeStaged() {
  const HleGxState& s = S();
  try {
    while (s.stagingLen > 0) {
      if (!s.streamActive) {
        if (s.headCommandLength > s.stagingLen || RunCommandLoop() == Progress::Wait) return;
        continue;
      }
      const uint64_t staged = s.stagingLen;
      RunStream();
      // The stream waits for more bytes.
      if (s.streamActive && s.stagingLen == staged) return;
    }
  } catch (const std::exception& error) {
    DropFailedCommand(error);
  }
}

// Inline, so that a whole burst is a constant-size copy.
inline void StageBytes(const uint8_t* bytes, uint32_t byteCount) {
  HleGxState& s = S();
  std::memcpy(s.staging.data() + s.stagingPos + s.stagingLen, bytes, byteCount);
  s.stagingLen += byteCount;
}

// A store's `byteCount` (1, 2 or 4) bytes, most significant first, behind the staged ones; the stage has room.
void StageValue(uint32_t value, uint32_t byteCount) {
  HleGxState& s = S();
  // The length is read once: the byte stores could alias it as far as the compiler knows.
  const uint64_t staged = s.stagingLen;
  uint8_t* at = s.staging.data() + s.stagingPos + staged;
  if (byteCount == 4) {
    const uint32_t big = __builtin_bswap32(value);
    std::memcpy(at, &big, 4);
  } else if (byteCount == 2) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
  } else {
    at[0] = static_cast<uint8_t>(value);
  }
  s.stagingLen = staged + byteCount;
}

// Stages as much of a burst at once as the stage holds and decodes it; what is left (only when the stage is full)
// goes the per-store way, which reports the overflow.
void StageBurst(const uint8_t*& bytes, uint32_t& byteCount) {
  const HleGxState& s = S();
  while (byteCount > 0) {
    MakeRoom(byteCount);
    const uint64_t room = StageRoomEnd(s, byteCount) - s.stagingPos - s.stagingLen;
    const uint32_t taken = static_cast<uint32_t>(std::min<uint64_t>(byteCount, room));
    if (taken == 0) return;
    StageBytes(bytes, taken);
    DecodeStaged();
    bytes += taken;
    byteCount -= taken;
  }
}

// A stage too full for the whole value: one byte at a time. Out of line, so that the common store saves no
// registers.
[[gnu::noinline]] void WriteBytewise(uint32_t value, uint32_t s) {
  uint8_t bytes[4];
  for (uint32_t i = 0; i < s; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (s - 1 - i)));
  for (uint32_t i = 0; i < s; ++i) {
    if (!MakeRoom(1)) {
      std::fputs("[gx] gather-pipe stage overflow; staged bytes discarded\n", stderr);
      Consume(S().stagingLen);
    }
    StageBytes(&bytes[i], 1);
    Decode();
  }
}

// A burst that fits the list being recorded, stored into it in 4-byte pieces and a 2- and a 1-byte one.
bool RecordBurst(const uint8_t* bytes, uint32_t byteCount) {
  const DisplayListRecordState& list = g_dlRecordState;
  if (!list.active || list.refused || list.base == 0 || list.size == 0 || list.cursor == 0) return false;
  const uint64_t end = uint64_t{list.base} + list.size;
  if (list.cursor < list.base || list.cursor > end || end - list.cursor < byteCount) return false;
  uint32_t offset = 0;
  while (offset < byteCount) {
    const uint32_t piece = byteCount - offset >= 4 ? 4 : (byteCount - offset >= 2 ? 2 : 1);
    const uint8_t* p = bytes + offset;
    WriteDisplayListData(piece == 4 ? Big32(p) : piece == 2 ? Big16(p) : p[0], piece);
    offset += piece;
  }
  return true;
}
}  // namespace

namespace {
// The first store into an empty stage, of `storedBytes` bytes beginning with `opcode`: when they are less than the
// command's head, the stage waits for the head, as the decoder would have it, without calling it.
inline bool WaitsForHead(uint32_t opcode, uint32_t storedBytes) {
  const uint32_t headBytes = kOpcodes[opcode].headBytes;
  if (storedBytes >= headBytes) return false;
  S().headCommandLength = headBytes;
  SetStoreLimit();
  return true;
}

// A store at or past the store limit: a list is recorded, a stream is in progress, the stage is near its end or the
// decoder has not looked since the stage last changed.
[[gnu::noinline]] void StoreSlowly(uint32_t value, uint32_t size) {
  if (g_dlRecordState.active) {
    WriteDisplayListData(value, size);
    return;
  }
  const uint32_t s = size == 1 || size == 2 ? size : 4;
  if (MakeRoom(s)) {
    StageValue(value, s);
    Decode();
    return;
  }
  WriteBytewise(value, s);
  SetStoreLimit();
}

// A store of `kBytes` (1, 2 or 4) bytes of value, most significant first. Inline in each entry, so that a store
// below the store limit only stages its bytes and calls nothing, and the one reaching it calls the decoder.
template <uint32_t kBytes>
[[gnu::always_inline]] inline void Store(uint32_t value) {
  HleGxState& s = g_hleGxState;
  // Read before the bytes are stored, which could alias it as far as the compiler knows.
  const uint64_t limit = s.storeLimit;
  const uint64_t end = s.stagingPos + s.stagingLen;
  if (end < limit) [[likely]] {
    StageValue(value, kBytes);
    if (end + kBytes < limit) [[likely]] return;
    if (end == 0 && WaitsForHead(value >> (8 * (kBytes - 1)), kBytes)) return;
    Decode();
    return;
  }
  StoreSlowly(value, kBytes);
}
}  // namespace

void PipeWrite8(uint32_t value) { Store<1>(value & 0xFF); }
void PipeWrite16(uint32_t value) { Store<2>(value & 0xFFFF); }
void PipeWrite32(uint32_t value) { Store<4>(value); }

// The gather pipe's float entry reports a failure of this write itself.
void PipeWriteFloat(float value) { Store<4>(std::bit_cast<uint32_t>(value)); }

namespace {
// A burst while a list is recorded or the stage is near its end, or one of another size than the pipe's 32 bytes.
[[gnu::noinline]] void WriteBurstSlowly(const uint8_t* bytes, uint32_t byteCount) {
  if (RecordBurst(bytes, byteCount)) return;
  if (!g_dlRecordState.active) StageBurst(bytes, byteCount);
  while (byteCount >= 4) {
    HleFifoWrite(Big32(bytes), 4);
    bytes += 4;
    byteCount -= 4;
  }
  if (byteCount >= 2) {
    HleFifoWrite(Big16(bytes), 2);
    bytes += 2;
    byteCount -= 2;
  }
  if (byteCount == 1) HleFifoWrite(bytes[0], 1);
}
}  // namespace

void PipeWriteBurst(const uint8_t* bytes, uint32_t byteCount) {
  if (bytes == nullptr || byteCount == 0) return;
  HleGxState& s = S();
  const uint64_t end = s.stagingPos + s.stagingLen + 32;
  if (byteCount != 32 || g_dlRecordState.active || (end > kStageWindowBytes && end > StageRoomEnd(s, 32))) {
    WriteBurstSlowly(bytes, byteCount);
    return;
  }
  StageBytes(bytes, 32);
  // A command known to be longer than what is staged waits for the rest.
  if (s.streamActive || s.headCommandLength <= s.stagingLen) DecodeStaged();
}

void ClearPipeStage() { Consume(S().stagingLen); }

void ResetPipeWarnings() { g_droppedCommandWarnings = 0; }

void DropStoreLimit() { S().storeLimit = 0; }
}  // namespace GxBridge

void HleFifoWrite(uint32_t value, uint32_t size) {
  if (size == 1) {
    GxBridge::PipeWrite8(value);
  } else if (size == 2) {
    GxBridge::PipeWrite16(value);
  } else {
    GxBridge::PipeWrite32(value);
  }
}

bool TrySubmitRawDirectFifoDraw(const uint8_t* command, uint32_t length, uint8_t prim, uint32_t fmt, uint16_t count) {
  if (command == nullptr || length == 0 || count == 0) return false;
  return GxBridge::SubmitRawDraw(command, length, prim, fmt, count);
}

void ApplyTesseraVtxStateForRawBegin(uint32_t fmt) { GxBridge::PushImmediateVtxLayout(fmt, 24); }
