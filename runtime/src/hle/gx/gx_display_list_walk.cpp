// The index scan and the flatten pass over guest display lists, and the vertex size rule they share.
#include "hle/gx/gx_display_list_walk.h"

#include <algorithm>

#include "hle/gx/gx_cp_decode.h"
#include "hle/gx/gx_guest_pointer.h"

namespace GxBridge {
namespace {
// Bytes of attribute `a` in one vertex; index16 tells a 16-bit index.
uint32_t AttributeBytes(uint32_t a, uint32_t descriptor, const VtxAttrFmt& f) {
  if (descriptor == input::kIndex8 || descriptor == input::kIndex16) {
    // A normal with count type 2 has separate indices for normal, binormal and tangent: 6 bytes
    // when they are 16-bit.
    const uint32_t indices = a == attr::kNormal && f.cnt == 2 ? 3 : 1;
    return indices * (descriptor == input::kIndex8 ? 1 : 2);
  }
  if (descriptor != input::kDirect) return 0;
  if (a <= 8) return 1;
  if (a == attr::kColor0 || a == attr::kColor1) return DirectColorBytes(f);
  const uint32_t c = ComponentBytes(f.type);
  if (a == attr::kPosition) return (f.cnt != 0 ? 3 : 2) * c;
  // Count types 1 and 2 both hold nine components when direct; they differ only when indexed.
  if (a == attr::kNormal) return (f.cnt == 1 || f.cnt == 2 ? 9 : 3) * c;
  if (a >= attr::kTexCoord0 && a <= attr::kTexCoord7) return (f.cnt != 0 ? 2 : 1) * c;
  return 0;
}

struct LayoutEntry {
  uint32_t attribute = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  bool index16 = false;
};

struct Layout {
  LayoutEntry entries[kAttrCount];
  uint32_t entryCount = 0;
  uint32_t vertexSize = 0;
  uint32_t stateEpoch = 0;
  uint32_t layoutGeneration = 0;
  bool valid = false;
};

// One layout per vertex format, reused for the draws of one walk until the vertex state changes.
Layout& LayoutCache(uint32_t fmt) {
  // Shared by all visitors on this thread, nested ones included, so an entry is usable only after
  // its epoch and generation are checked.
  thread_local Layout layouts[8];
  return layouts[fmt & 7];
}

// Attributes are laid out in index order, and direct ones only advance the offset. A direct matrix
// index, a 16-bit position index and an 8-bit texture coordinate index give entries at offsets 1
// and 3 and a vertex of 4 bytes.
void Rebuild(Layout& layout, uint32_t fmt) {
  layout.entryCount = 0;
  layout.vertexSize = 0;
  for (uint32_t a = 0; a < kAttrCount; ++a) {
    const uint32_t descriptor = g_hleGxState.vtxDesc[a];
    const uint32_t bytes = AttributeBytes(a, descriptor, g_hleGxState.vtxAttrFmt[fmt][a]);
    if (descriptor == input::kIndex8 || descriptor == input::kIndex16) {
      layout.entries[layout.entryCount++] = {a, layout.vertexSize, bytes, descriptor == input::kIndex16};
    }
    layout.vertexSize += bytes;
  }
}

// The flag separates a highest index of 0 from an array that was not used.
void Fold(uint32_t& maximum, bool& used, uint32_t value) {
  maximum = used ? std::max(maximum, value) : value;
  used = true;
}

// The vertex descriptor and attribute format registers; writes to others leave cached layouts
// valid.
bool ChangesVertexLayout(uint8_t reg) { return reg == 0x50 || reg == 0x60 || (reg >= 0x70 && reg <= 0x97); }
bool IsArrayRegister(uint8_t reg) { return (reg & 0xE0) == 0xA0; }
}  // namespace

uint32_t CalcDLVertexSize(uint32_t fmt) {
  uint32_t size = 0;
  for (uint32_t a = 0; a < kAttrCount; ++a) {
    const uint32_t descriptor = g_hleGxState.vtxDesc[a];
    if (descriptor != input::kNone) size += AttributeBytes(a, descriptor, g_hleGxState.vtxAttrFmt[fmt & 7][a]);
  }
  return size;
}

std::vector<uint8_t>& FlattenDisplayListScratch() {
  thread_local std::vector<uint8_t> scratch;
  return scratch;
}

DlIndexScanVisitor::DlIndexScanVisitor(DlScanResult* result, std::vector<DlCpWrite>* cpWrites, DlNestBudget* budget)
    : result(result), cpWrites(cpWrites), layoutGeneration(NextLayoutGeneration()), budget(budget) {}

// Starts at 1, so a fresh cache entry's generation of 0 matches no visitor.
uint32_t DlIndexScanVisitor::NextLayoutGeneration() {
  thread_local uint32_t counter = 0;
  return ++counter;
}

void DlIndexScanVisitor::OnCp(const uint8_t*, uint8_t reg, uint32_t value) {
  result->hasCpWrites = true;
  if (IsArrayRegister(reg)) result->hasArrayWrites = true;
  cpWrites->push_back({reg, value});
  // Applied during the walk, because the vertex size of the draws that follow depends on it.
  GxCpDecode::ApplyCpRegWrite(reg, value);
  if (ChangesVertexLayout(reg)) ++stateEpoch;
}

void DlIndexScanVisitor::OnIndexedXf(const uint8_t* command) {
  // Opcodes 0x20, 0x28, 0x30 and 0x38 map to attributes 21, 22, 23 and 24.
  const uint32_t a = 21 + ((command[0] - 0x20u) >> 3);
  // The top four bits hold the word count less one: 0xB000 means 12 words, or 48 bytes.
  const uint32_t elementBytes = ((DlBig16(command + 3) >> 12) + 1) * 4;
  Fold(result->xfMaxIndex[a], result->xfUsed[a], DlBig16(command + 1));
  result->xfElementBytes[a] = std::max(result->xfElementBytes[a], elementBytes);
}

bool DlIndexScanVisitor::OnCall(uint32_t address, uint32_t size, int depth) {
  if (address == 0 || size == 0) return true;
  result->hasNestedCall = true;
  // Charged before the address is resolved, and from the budget the inner walk shares, so repeated
  // calls add up.
  if (!budget->Take(size)) return false;
  if (const uint8_t* nested = GuestPointer(address, size)) {
    DlIndexScanVisitor inner(result, cpWrites, budget);
    if (!WalkDisplayList(nested, size, inner, depth + 1)) return false;
  }
  // The nested list may have changed the vertex state under its own generation, so this visitor's
  // cached layouts must be rebuilt.
  ++stateEpoch;
  return true;
}

uint32_t DlIndexScanVisitor::VertexSize(uint32_t fmt) {
  Layout& layout = LayoutCache(fmt);
  if (!layout.valid || layout.stateEpoch != stateEpoch || layout.layoutGeneration != layoutGeneration) {
    Rebuild(layout, fmt);
    layout.stateEpoch = stateEpoch;
    layout.layoutGeneration = layoutGeneration;
    layout.valid = true;
  }
  return layout.vertexSize;
}

void DlIndexScanVisitor::OnDraw(const uint8_t* command, uint32_t fmt, uint32_t count, uint32_t vertexSize) {
  if (result->vtxFmt == kNoVtxFmt) {
    result->vtxFmt = fmt;
  } else if (result->vtxFmt != fmt) {
    result->mixedFormats = true;
  }
  // Relies on VertexSize having been called for this format just before, as WalkDisplayList does;
  // the entry is not checked again here.
  const Layout& layout = LayoutCache(fmt);
  // Without indices there is nothing to fold: the vertices are not walked (65,535 of them a draw, in a list of
  // such draws, took minutes for nothing).
  if (layout.entryCount == 0) return;
  const uint8_t* vertex = command + 3;
  for (uint32_t v = 0; v < count; ++v, vertex += vertexSize) {
    for (uint32_t e = 0; e < layout.entryCount; ++e) {
      const LayoutEntry& entry = layout.entries[e];
      const uint32_t step = entry.index16 ? 2 : 1;
      // An entry may hold several indices: three 16-bit normal indices are read at 0, 2 and 4 and
      // fold into one maximum.
      for (uint32_t at = 0; at < entry.size; at += step) {
        const uint8_t* p = vertex + entry.offset + at;
        Fold(result->maxIndex[entry.attribute], result->indexUsed[entry.attribute],
             entry.index16 ? DlBig16(p) : p[0]);
      }
    }
  }
}

void DlFlattenVisitor::OnCp(const uint8_t* command, uint8_t reg, uint32_t value) {
  if (dropArrayWrites && IsArrayRegister(reg)) {
    *identity = false;
  } else {
    Append(command, 6);
  }
  // Applied even when the write is dropped from the output, so the bridge's state follows the
  // source list.
  GxCpDecode::ApplyCpRegWrite(reg, value);
}

bool DlFlattenVisitor::OnCall(uint32_t address, uint32_t size, int depth) {
  *identity = false;  // the call itself is never copied
  if (address == 0 || size == 0) return true;
  // Nested walks reuse this same visitor, so one budget covers the whole flatten and their
  // commands land in the output where the call stood.
  if (!budget.Take(size)) return false;
  const uint8_t* nested = GuestPointer(address, size);
  // An unreadable nested list adds nothing and does not fail the walk.
  return nested == nullptr || WalkDisplayList(nested, size, *this, depth + 1);
}
}  // namespace GxBridge
