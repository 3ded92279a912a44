// One walk over a guest display list's command stream (big-endian, as the command processor reads it), with a
// visitor per pass: the index scan, the flatten pass and the interpreter. Guest lists are outside input: every
// command is checked to fit before any of its bytes is read. Guest thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "hle/gx/hle_gx_state.h"

namespace GxBridge {
inline constexpr uint32_t kNoVtxFmt = 8;  // a list that draws nothing

struct DlCpWrite {
  uint8_t reg = 0;
  uint32_t value = 0;
};

// What a list needs before the graphics layer may play it.
struct DlScanResult {
  uint32_t maxIndex[kAttrCount] = {};  // highest array index a draw uses
  bool indexUsed[kAttrCount] = {};
  uint32_t xfMaxIndex[kAttrCount] = {};  // attributes 21-24: highest index of an indexed XF load
  uint32_t xfElementBytes[kAttrCount] = {};
  bool xfUsed[kAttrCount] = {};
  uint32_t vtxFmt = kNoVtxFmt;  // format of the first draw
  bool mixedFormats = false;
  bool hasNestedCall = false;
  bool hasArrayWrites = false;  // CP registers 0xA0-0xBF
  bool hasCpWrites = false;
};

// Bytes of one vertex of `fmt` under the bridge's descriptor and that format's attribute formats.
uint32_t CalcDLVertexSize(uint32_t fmt);

inline uint32_t DlBig16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
inline uint32_t DlBig32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

enum class DlCommand { Nop, Invalidate, Bp, Xf };

// The bytes of nested lists one walk may follow in all: lists that call back into themselves would otherwise
// multiply the work with every level of nesting.
struct DlNestBudget {
  static constexpr uint64_t kBytes = 4u << 20;
  uint64_t bytesLeft = kBytes;
  bool Take(uint32_t size) {
    if (size > bytesLeft) return false;
    bytesLeft -= size;
    return true;
  }
};

// Visitors provide:
//   static constexpr int kMaxDepth;
//   bool OnUnknown();                                  true: skip the byte, false: fail the walk
//   void OnPlain(DlCommand, const uint8_t*, uint64_t);  NOP, cache invalidation, BP write, XF load
//   void OnCp(const uint8_t* command, uint8_t reg, uint32_t value);
//   void OnIndexedXf(const uint8_t* command);
//   bool OnCall(uint32_t address, uint32_t size, int depth);  also for address or size 0; false fails the walk
//   uint32_t VertexSize(uint32_t fmt);
//   void OnDraw(const uint8_t* command, uint32_t fmt, uint32_t count, uint32_t vertexSize);
// A walk fails on a command that does not fit, and succeeds when the last command ends at the list's end.
template <typename Visitor>
bool WalkDisplayList(const uint8_t* bytes, uint32_t size, Visitor& visitor, int depth) {
  if (depth > Visitor::kMaxDepth) return false;
  uint64_t pos = 0;
  while (pos < size) {
    const uint8_t* p = bytes + pos;
    const uint64_t left = size - pos;
    const uint8_t op = p[0];
    uint64_t length = 1;
    if (op == 0x00) {
      visitor.OnPlain(DlCommand::Nop, p, 1);
    } else if (op >= 0x48 && op <= 0x4F) {
      visitor.OnPlain(DlCommand::Invalidate, p, 1);
    } else if (op >= 0x08 && op <= 0x0F) {
      length = 6;
      if (left < length) return false;
      visitor.OnCp(p, p[1], DlBig32(p + 2));
    } else if (op >= 0x10 && op <= 0x17) {
      if (left < 5) return false;
      length = 5 + 4 * (uint64_t{DlBig32(p + 1) >> 16} + 1);
      if (left < length) return false;
      visitor.OnPlain(DlCommand::Xf, p, length);
    } else if (op >= 0x20 && op <= 0x3F) {
      length = 5;
      if (left < length) return false;
      visitor.OnIndexedXf(p);
    } else if (op >= 0x40 && op <= 0x47) {
      length = 9;
      if (left < length) return false;
      const uint32_t address = DlBig32(p + 1), listSize = DlBig32(p + 5);
      if (!visitor.OnCall(address, listSize, depth)) return false;
    } else if (op == 0x61) {
      length = 5;
      if (left < length) return false;
      visitor.OnPlain(DlCommand::Bp, p, 5);
    } else if (op >= 0x80 && op <= 0xBF) {
      if (left < 3) return false;
      const uint32_t fmt = op & 7, count = DlBig16(p + 1);
      const uint32_t vertexSize = visitor.VertexSize(fmt);
      length = 3 + uint64_t{count} * vertexSize;
      if (left < length) return false;
      visitor.OnDraw(p, fmt, count, vertexSize);
    } else if (!visitor.OnUnknown()) {
      return false;
    }
    pos += length;
  }
  return true;
}

// Finds the highest array indices of draws and indexed XF loads, the formats drawn and what the list changes;
// applies the list's CP writes to the bridge's vertex state and lists them in `cpWrites`. Nested lists past the
// budget fail the walk.
struct DlIndexScanVisitor {
  static constexpr int kMaxDepth = 4;
  DlScanResult* result;
  std::vector<DlCpWrite>* cpWrites;
  uint32_t stateEpoch = 1;
  uint32_t layoutGeneration;
  DlNestBudget* budget;  // shared with the walks of nested lists

  DlIndexScanVisitor(DlScanResult* result, std::vector<DlCpWrite>* cpWrites, DlNestBudget* budget);
  static uint32_t NextLayoutGeneration();

  bool OnUnknown() { return false; }
  void OnPlain(DlCommand, const uint8_t*, uint64_t) {}
  void OnCp(const uint8_t* command, uint8_t reg, uint32_t value);
  void OnIndexedXf(const uint8_t* command);
  bool OnCall(uint32_t address, uint32_t size, int depth);
  uint32_t VertexSize(uint32_t fmt);
  void OnDraw(const uint8_t* command, uint32_t fmt, uint32_t count, uint32_t vertexSize);
};

// Copies the list into `output` with nested lists in place of their calls and, with dropArrayWrites, without its
// array-register writes; `identity` is cleared when the output differs from the list. Nested lists past the budget
// fail the walk.
struct DlFlattenVisitor {
  static constexpr int kMaxDepth = 8;
  std::vector<uint8_t>* output;
  bool dropArrayWrites;
  bool* identity;
  DlNestBudget budget = {};

  bool OnUnknown() { return false; }
  void OnPlain(DlCommand, const uint8_t* command, uint64_t length) { Append(command, length); }
  void OnCp(const uint8_t* command, uint8_t reg, uint32_t value);
  void OnIndexedXf(const uint8_t* command) { Append(command, 5); }
  bool OnCall(uint32_t address, uint32_t size, int depth);
  uint32_t VertexSize(uint32_t fmt) { return CalcDLVertexSize(fmt); }
  void OnDraw(const uint8_t* command, uint32_t, uint32_t count, uint32_t vertexSize) {
    Append(command, 3 + uint64_t{count} * vertexSize);
  }
  void Append(const uint8_t* bytes, uint64_t length) { output->insert(output->end(), bytes, bytes + length); }
};

// This thread's flatten output, reused between calls.
std::vector<uint8_t>& FlattenDisplayListScratch();
}  // namespace GxBridge
