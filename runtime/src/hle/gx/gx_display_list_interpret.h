// Plays a guest display list command by command when the graphics layer cannot take it whole: BP writes and XF
// loads go to the layer, CP writes change the bridge's vertex state, nested lists are followed and every draw is
// re-issued vertex by vertex through immediate mode. Guest thread only.
#pragma once

#include <cstdint>

#include "hle/gx/gx_display_list_walk.h"

namespace GxBridge {
struct DlInterpretVisitor {
  static constexpr int kMaxDepth = 8;
  DlNestBudget budget = {};  // nested lists past it are skipped

  bool OnUnknown() { return true; }  // skipped byte by byte
  void OnPlain(DlCommand kind, const uint8_t* command, uint64_t length);
  void OnCp(const uint8_t* command, uint8_t reg, uint32_t value);
  void OnIndexedXf(const uint8_t* command);
  bool OnCall(uint32_t address, uint32_t size, int depth);
  uint32_t VertexSize(uint32_t fmt) { return CalcDLVertexSize(fmt); }
  void OnDraw(const uint8_t* command, uint32_t fmt, uint32_t count, uint32_t vertexSize);
};

// Plays the list from depth 0; a truncated command ends it, what came before has been played.
void InterpretDisplayList(const uint8_t* bytes, uint32_t size);
}  // namespace GxBridge
