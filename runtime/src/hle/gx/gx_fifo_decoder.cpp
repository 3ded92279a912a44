// Gather-pipe decoding: the stage, the command loop, raw and streamed draws, and bursts.
#include "hle/gx/gx_fifo_decoder.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_cp_decode.h"
#include "hle/gx/gx_display_list_record.h"
#include "hle/gx/gx_display_list_call.h"
#include "hle/gx/gx_display_list_push.h"
#include "hle/gx/gx_frame_boundary.h"
#include "hle/gx/gx_vertex_stream.h"
#include "hle/gx/hle_gx_state.h"
#include "hle/vi/renderer_frame.h"
#include "memory/memory.h"

bool g_alphaCompareValid = false;

namespace GxBridge {
namespace {
// An XF load longer than the stage, collected here (bounded by kLongestXfLoad) until it is complete.
struct LongXfLoad {
  std::vector<uint8_t> bytes;
  uint32_t length = 0;  // 0: none in progress
};
LongXfLoad g_longXf;

HleGxState& S() { return g_hleGxState; }
uint8_t At(uint64_t offset) { return S().staging[S().stagingPos + offset]; }
const uint8_t* Head() { return &S().staging[S().stagingPos]; }

uint32_t Big16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t Big32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

void Consume(uint64_t byteCount) { S().Consume(byteCount); }

uint32_t XfLength(const uint8_t* command) { return 9 + 1024 * uint32_t{command[1]} + 4 * uint32_t{command[2]}; }

uint8_t DrawPrimitive(uint8_t opcode) {
  static constexpr uint8_t kPrimitives[8] = {0x80, 0x80, 0x90, 0x98, 0xA0, 0xA8, 0xB0, 0xB8};
  return kPrimitives[(opcode & 0x78) >> 3];
}

// Bytes of one vertex when every enabled attribute is direct; 0 when one is not or the size is 0.
uint32_t MeasureDirectVertexSize(uint32_t fmt) {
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

uint32_t DirectVertexSize(uint32_t fmt) {
  HleGxState& s = S();
  const uint32_t bit = 1u << fmt;
  if ((s.directVertexSizeKnown & bit) == 0) {
    s.directVertexSize[fmt] = MeasureDirectVertexSize(fmt);
    s.directVertexSizeKnown |= bit;
  }
  return s.directVertexSize[fmt];
}

// Handlers of the commands, on a complete command.
void ApplyBp(const uint8_t* command) {
  Gx().applyBpReg(command[1], (uint32_t{command[2]} << 16) | (uint32_t{command[3]} << 8) | command[4]);
}
void ApplyCp(const uint8_t* command) { GxCpDecode::ApplyCpRegWrite(command[1], Big32(command + 2)); }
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

void RunStream() {
  if (!S().streamBegun) {
    EnsureTesseraFrameActive();
    ApplyTesseraVtxStateForRawBegin(S().streamFmt);
    ApplyAlphaCompareDefault();
    Gx().begin(static_cast<uint8_t>(S().streamPrim), S().streamFmt, static_cast<uint16_t>(S().streamRemaining));
    S().streamBegun = true;
    g_tesseraFrameHadWork = true;
  }
  RunVertexStream();
}

enum class Progress { Consumed, Wait };

// The head command is `length` bytes long and not all staged yet.
Progress WaitFor(uint64_t length) {
  S().headCommandLength = length;
  return Progress::Wait;
}

Progress DecodeDraw(uint8_t opcode) {
  if (S().stagingLen < 3) return Progress::Wait;
  const uint16_t count = static_cast<uint16_t>(Big16(Head() + 1));
  if (count == 0) {
    Consume(3);
    return Progress::Consumed;
  }
  const uint32_t fmt = opcode & 7;
  const uint64_t vertexSize = DirectVertexSize(fmt);
  const uint64_t length = 3 + count * vertexSize;
  // A command longer than the stage can never be staged whole: its vertices go through the stream.
  if (vertexSize != 0 && length <= kStageBytes) {
    if (S().stagingLen < length) return WaitFor(length);
    if (TrySubmitRawDirectFifoDraw(Head(), static_cast<uint32_t>(length), DrawPrimitive(opcode), fmt, count)) {
      Consume(length);
      return Progress::Consumed;
    }
  }
  Consume(3);
  ArmStream(opcode, count);
  return Progress::Consumed;
}

void FinishLongXf() {
  ApplyXf(g_longXf.bytes.data(), g_longXf.length);
  g_longXf.bytes.clear();
  g_longXf.length = 0;
}

// One command at the head of the stage, when it is complete.
Progress DecodeCommand() {
  const uint8_t opcode = At(0);
  const uint64_t staged = S().stagingLen;
  if (opcode == 0x00 || (opcode >= 0x48 && opcode <= 0x4F)) {
    Consume(1);
  } else if (opcode == 0x61) {
    if (staged < 5) return WaitFor(5);
    ApplyBp(Head());
    Consume(5);
  } else if (opcode >= 0x10 && opcode <= 0x17) {
    if (staged < 5) return Progress::Wait;
    const uint32_t length = XfLength(Head());
    if (length > kStageBytes) {
      g_longXf.length = length;
      g_longXf.bytes.assign(Head(), Head() + staged);
      Consume(staged);
      return Progress::Wait;
    }
    if (staged < length) return WaitFor(length);
    ApplyXf(Head(), length);
    Consume(length);
  } else if (opcode >= 0x08 && opcode <= 0x0F) {
    if (staged < 6) return WaitFor(6);
    ApplyCp(Head());
    Consume(6);
  } else if (opcode >= 0x20 && opcode <= 0x3F) {
    if (staged < 5) return WaitFor(5);
    ApplyIndexedXfLoad(Head());
    Consume(5);
  } else if (opcode >= 0x40 && opcode <= 0x47) {
    if (staged < 9) return WaitFor(9);
    const uint32_t address = Big32(Head() + 1);
    const uint32_t size = Big32(Head() + 5);
    Consume(9);
    if (address != 0 && size != 0) GX__CallDisplayList_80039910(address, size);
  } else if (opcode >= 0x80 && opcode <= 0xBF) {
    return DecodeDraw(opcode);
  } else {
    Consume(1);
  }
  return Progress::Consumed;
}

void RunCommandLoop() {
  while (S().stagingLen > 0 && !S().streamActive && g_longXf.length == 0) {
    if (DecodeCommand() == Progress::Wait) return;
  }
}

// Room for `byteCount` more staged bytes; false when the stage cannot hold them.
bool MakeRoom(uint32_t byteCount) {
  HleGxState& s = S();
  if (s.stagingPos + s.stagingLen + byteCount <= kStageBytes) return true;
  if (s.stagingLen == 0) {
    s.stagingPos = 0;
  } else if (s.stagingPos != 0) {
    std::memmove(s.staging, s.staging + s.stagingPos, s.stagingLen);
    s.stagingPos = 0;
  }
  return s.stagingLen + byteCount <= kStageBytes;
}

void Decode() {
  if (!S().streamActive) {
    if (S().headCommandLength > S().stagingLen) return;
    RunCommandLoop();
  }
  if (S().streamActive) RunStream();
}

// Decodes until the staged bytes allow no more: a stream that ends leaves the commands behind it staged.
void DecodeStaged() {
  while (S().stagingLen > 0 && g_longXf.length == 0) {
    const uint64_t staged = S().stagingLen;
    const bool streaming = S().streamActive;
    Decode();
    if (S().stagingLen == staged && S().streamActive == streaming) return;
    // The head command waits for more bytes.
    if (!S().streamActive && S().headCommandLength > S().stagingLen) return;
  }
}

// One byte of a long XF load; the rest of the pipe resumes once it is complete.
void AppendLongXf(uint8_t byte) {
  g_longXf.bytes.push_back(byte);
  if (g_longXf.bytes.size() == g_longXf.length) FinishLongXf();
}

void StageBytes(const uint8_t* bytes, uint32_t byteCount) {
  HleGxState& s = S();
  uint8_t* at = s.staging + s.stagingPos + s.stagingLen;
  // A whole burst, the common case, is copied inline.
  if (byteCount == 32) {
    std::memcpy(at, bytes, 32);
  } else {
    std::memcpy(at, bytes, byteCount);
  }
  s.stagingLen += byteCount;
}

// A store's `byteCount` (1, 2 or 4) bytes, most significant first, behind the staged ones; the stage has room.
void StageValue(uint32_t value, uint32_t byteCount) {
  HleGxState& s = S();
  uint8_t* at = s.staging + s.stagingPos + s.stagingLen;
  if (byteCount == 4) {
    const uint32_t big = __builtin_bswap32(value);
    std::memcpy(at, &big, 4);
  } else if (byteCount == 2) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
  } else {
    at[0] = static_cast<uint8_t>(value);
  }
  s.stagingLen += byteCount;
}

// Stages as much of a burst at once as the stage holds and decodes it; what is left (only when the stage is full)
// goes the per-store way, which reports the overflow.
void StageBurst(const uint8_t*& bytes, uint32_t& byteCount) {
  while (byteCount > 0) {
    uint32_t taken = 0;
    if (g_longXf.length != 0) {
      taken = std::min<uint32_t>(byteCount, g_longXf.length - static_cast<uint32_t>(g_longXf.bytes.size()));
      g_longXf.bytes.insert(g_longXf.bytes.end(), bytes, bytes + taken);
      if (g_longXf.bytes.size() == g_longXf.length) FinishLongXf();
    } else {
      if (S().stagingPos + S().stagingLen + byteCount > kStageBytes) MakeRoom(byteCount);
      taken = std::min<uint32_t>(byteCount, static_cast<uint32_t>(kStageBytes - S().stagingPos - S().stagingLen));
      if (taken == 0) return;
      StageBytes(bytes, taken);
      DecodeStaged();
    }
    bytes += taken;
    byteCount -= taken;
  }
}

// A long XF load in progress, or a stage too full for the whole value: one byte at a time. Out of line, so that
// the common store saves no registers.
[[gnu::noinline]] void WriteBytewise(uint32_t value, uint32_t s) {
  uint8_t bytes[4];
  for (uint32_t i = 0; i < s; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (s - 1 - i)));
  for (uint32_t i = 0; i < s; ++i) {
    if (g_longXf.length != 0) {
      AppendLongXf(bytes[i]);
      continue;
    }
    if (!MakeRoom(1)) {
      std::fputs("[gx] gather-pipe stage overflow; staged bytes discarded\n", stderr);
      Consume(S().stagingLen);
    }
    StageBytes(&bytes[i], 1);
    Decode();
  }
}

bool RecordBurst(const uint8_t* bytes, uint32_t byteCount) {
  DisplayListRecordState& list = g_dlRecordState;
  if (!list.active || list.base == 0 || list.size == 0 || list.cursor == 0) return false;
  const uint64_t end = uint64_t{list.base} + list.size;
  if (list.cursor < list.base || list.cursor > end || end - list.cursor < byteCount) return false;
  uint32_t offset = 0;
  while (offset < byteCount) {
    const uint32_t piece = byteCount - offset >= 4 ? 4 : (byteCount - offset >= 2 ? 2 : 1);
    const uint8_t* p = bytes + offset;
    if (piece == 4) {
      Memory::Write32(list.cursor, Big32(p));
    } else if (piece == 2) {
      Memory::Write16(list.cursor, static_cast<uint16_t>(Big16(p)));
    } else {
      Memory::Write8(list.cursor, p[0]);
    }
    list.cursor += piece;
    list.written += piece;
    offset += piece;
  }
  return true;
}
}  // namespace

void PipeWrite8(uint32_t value) { HleFifoWrite(value & 0xFF, 1); }
void PipeWrite16(uint32_t value) { HleFifoWrite(value & 0xFFFF, 2); }
void PipeWrite32(uint32_t value) { HleFifoWrite(value, 4); }

// The gather pipe's float entry reports a failure of this write itself.
void PipeWriteFloat(float value) { HleFifoWrite(std::bit_cast<uint32_t>(value), 4); }

void PipeWriteBurst(const uint8_t* bytes, uint32_t byteCount) {
  if (bytes == nullptr || byteCount == 0) return;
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

void ClearPipeStage() {
  Consume(S().stagingLen);
  g_longXf.bytes.clear();
  g_longXf.length = 0;
}
}  // namespace GxBridge

void HleFifoWrite(uint32_t value, uint32_t size) {
  using namespace GxBridge;
  if (g_dlRecordState.active) {
    WriteDisplayListData(value, size);
    return;
  }
  const uint32_t s = size == 1 || size == 2 ? size : 4;
  HleGxState& state = g_hleGxState;
  if (g_longXf.length == 0 && (state.stagingPos + state.stagingLen + s <= kStageBytes || MakeRoom(s))) {
    StageValue(value, s);
    // A command known to be longer than what is staged waits for the rest.
    if (state.streamActive || state.headCommandLength <= state.stagingLen) Decode();
    return;
  }
  GxBridge::WriteBytewise(value, s);
}

bool TrySubmitRawDirectFifoDraw(const uint8_t* command, uint32_t length, uint8_t prim, uint32_t fmt, uint16_t count) {
  using namespace GxBridge;
  if (command == nullptr || length == 0 || count == 0) return false;
  EnsureTesseraFrameActive();
  HleGxState& s = g_hleGxState;
  s.streamFmt = fmt;
  s.streamPrim = prim;
  s.streamRemaining = count;
  s.streamActive = false;
  s.streamBegun = false;
  ApplyTesseraVtxStateForRawBegin(fmt);
  ApplyAlphaCompareDefault();
  if (!Gx().submitRawDraw(prim, fmt, command + 3, count, length - 3)) return false;
  g_tesseraFrameHadWork = true;
  return true;
}

void ApplyTesseraVtxStateForRawBegin(uint32_t fmt) { GxBridge::PushImmediateVtxLayout(fmt, 24); }
