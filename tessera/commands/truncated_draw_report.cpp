// Truncated draw diagnostics.
#include "tessera/commands/truncated_draw_report.h"

#include <algorithm>

#include "tessera/commands/unknown_opcode_dump.h"
#include "tessera/core/capped_warning.h"
#include "tessera/core/logging.h"
#include "tessera/gx/gx_state.h"
#include "tessera/pipelines/pipeline.h"

namespace tessera::gx::fifo {
namespace {
// Logs the state of a draw command whose vertices ran past the buffer. handle_draw_overrun counts
// the call against a cap, dumps the bytes around the opcode through hex_bytes, then prints vertex
// descriptors and part of the vertex format through the small readers of g_gxState. Those are live
// values, so it has to run before later commands change them.
constexpr Module Log{"tessera::gx::fifo"};
constexpr uint32_t kReportCap = 64;

GXAttrType desc(uint32_t attr) { return static_cast<GXAttrType>(g_gxState.vtxDesc[attr]); }
GXCompCnt count_of(uint32_t fmt, uint32_t attr) {
  return static_cast<GXCompCnt>(g_gxState.vtxFormats[fmt][attr].compCount);
}
GXCompType type_of(uint32_t fmt, uint32_t attr) {
  return static_cast<GXCompType>(g_gxState.vtxFormats[fmt][attr].compType);
}
}  // namespace

void handle_draw_overrun(uint8_t opcode, uint16_t count, uint32_t vertexSize, uint64_t bytes, const uint8_t* buffer,
                         uint32_t pos, uint32_t size) {
  static WarningCap cap{"truncated draws", kReportCap};
  const uint32_t before = cap.count.fetch_add(1, std::memory_order_relaxed);
  if (before == kReportCap) Log.warn("suppressing further truncated draw diagnostics");
  if (before >= kReportCap) return;
  // The opcode byte and the two-byte vertex count precede the first vertex, so pos must be at
  // least 3 or this wraps.
  const uint32_t at = pos - 3;
  const uint32_t start = at < 16 ? 0 : at - 16;
  // The end is inclusive, and the sum is 64-bit so that it cannot wrap: with at 100 and size 120
  // the dump covers 84 to 119.
  const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{at} + 32, size)) - 1;
  Log.warn("  hex dump around truncated draw cmd (pos {}-{}):{}", start, end, hex_bytes(buffer, at, start, end));
  const uint32_t fmt = opcode & 7;
  Log.warn("  truncated draw cmd=0x{:02X} fmt={} vtxCount={} vtxSize={} desc pn={} pos={} nrm={} clr0={} clr1={} "
           "tex0={} tex1={} tex2={} tex3={} tex4={} tex5={} tex6={} tex7={}",
           opcode, fmt, count, vertexSize, desc(0), desc(9), desc(10), desc(11), desc(12), desc(13), desc(14),
           desc(15), desc(16), desc(17), desc(18), desc(19), desc(20));
  if (!Log.enabled(LOG_WARNING)) return;
  Log.warn("  fmt {} attrs pos({},{}) nrm({},{}) clr0({},{}) tex0({},{}) tex1({},{})", fmt, count_of(fmt, 9),
           type_of(fmt, 9), count_of(fmt, 10), type_of(fmt, 10), count_of(fmt, 11), type_of(fmt, 11),
           count_of(fmt, 13), type_of(fmt, 13), count_of(fmt, 14), type_of(fmt, 14));
  // The caller has to stop the decode itself, also when the cap has silenced this report.
  Log.warn("stopping FIFO decode at truncated draw: need {} bytes at pos {}, have {}", bytes, pos, size);
}
}  // namespace tessera::gx::fifo
