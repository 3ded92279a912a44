// A recording stand-in of the graphics layer's GX API for the bridge's headless tests: every call becomes one
// line of text in a shared log.
#pragma once

#include <string>
#include <vector>

#include "hle/gx/gx_api_table.h"

namespace GxRecorder {
// All calls in order, e.g. "GXBegin(144, 0, 3)", "GXPosition3s16(1, -2, 3)".
std::vector<std::string>& Log();
// The log without the vertex-layout pushes (GXSetVtxDesc, GXSetVtxAttrFmt, GXSetSourceVtxDesc).
std::vector<std::string> WithoutLayout();
// Other recorders of a test append here too, to check order across layers.
void Append(std::string line);

// What the stand-in answers.
struct Answers {
  bool rawDrawAccepted = true;
  bool rawDrawOverflows = false;  // a raw draw throws the renderer's staging-capacity error
  GXFifoObj* cpuFifo = nullptr;  // kept from the last GXSetCPUFifo
  bool keepCpuFifo = true;
};
Answers& Replies();

extern const GxBridge::GxApi kRecordingGx;

// Installs the stand-in with a clean log and default answers for the scope.
class ScopedRecordingGx {
 public:
  ScopedRecordingGx();

 private:
  GxBridge::ScopedGxApi scope_;
};
}  // namespace GxRecorder
