// The display-list interpreter: each draw rebuilt as one raw draw, or re-issued through the immediate-mode writers.
#include "hle/gx/gx_display_list_interpret.h"

#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_cp_decode.h"
#include "hle/gx/gx_display_list_push.h"
#include "hle/gx/gx_display_list_raw_draw.h"
#include "hle/gx/gx_fifo_decoder.h"
#include "hle/gx/gx_frame_boundary.h"
#include "hle/gx/gx_guest_pointer.h"
#include "hle/gx/gx_vertex_stream.h"
#include "hle/gx/gx_vtx_state_snapshot.h"
#include "hle/vi/renderer_frame.h"

namespace GxBridge {
namespace {
constexpr uint8_t kQuads = 0x80;
constexpr uint8_t kQuads2 = 0x88;

// Reads one draw's vertex bytes in order; the walker has checked that they are all there.
struct VertexReader {
  const uint8_t* at;
  uint32_t Take(uint32_t bytes) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i) value = (value << 8) | *at++;
    return value;
  }
};

void ReadScaled(VertexReader& reader, const VtxAttrFmt& f, uint32_t count, float* values) {
  const uint32_t bytes = ComponentBytes(f.type);
  for (uint32_t i = 0; i < count; ++i) values[i] = GxStream::ConvertCompToFloat(reader.Take(bytes), f.type, f.frac);
}

void Direct(uint32_t a, const VtxAttrFmt& f, VertexReader& reader) {
  const GxApi& gx = Gx();
  float v[9] = {};
  if (a <= 8) {
    gx.matrixIndex1u8(static_cast<GXAttr>(a), static_cast<uint8_t>(reader.Take(1)));
  } else if (a == attr::kPosition) {
    ReadScaled(reader, f, f.cnt != 0 ? 3 : 2, v);
    if (f.cnt != 0) {
      gx.position3f32(v[0], v[1], v[2]);
    } else {
      gx.position2f32(v[0], v[1]);
    }
  } else if (a == attr::kNormal) {
    const uint32_t vectors = f.cnt == 1 || f.cnt == 2 ? 3 : 1;
    ReadScaled(reader, f, 3 * vectors, v);
    for (uint32_t i = 0; i < vectors; ++i) gx.normal3f32(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
  } else if (a == attr::kColor0 || a == attr::kColor1) {
    const Rgba c = ExpandColor(reader.at, f);
    reader.at += DirectColorBytes(f);
    if (f.cnt != 0) {
      gx.color4u8(c.r, c.g, c.b, c.a);
    } else {
      gx.color3u8(c.r, c.g, c.b);
    }
  } else if (a >= attr::kTexCoord0 && a <= attr::kTexCoord7) {
    ReadScaled(reader, f, f.cnt != 0 ? 2 : 1, v);
    SubmitAttribute(a, v, f, nullptr);
  }
}

// An element the guest array does not hold is re-issued as zero (black for colours), so the vertex stays whole.
void Indexed(uint32_t a, uint32_t descriptor, const VtxAttrFmt& f, VertexReader& reader) {
  const uint32_t bytes = descriptor == input::kIndex8 ? 1 : 2;
  const bool nbt3 = a == attr::kNormal && f.cnt == 2;
  uint32_t indices[3] = {};
  for (uint32_t i = 0; i < (nbt3 ? 3u : 1u); ++i) indices[i] = reader.Take(bytes);
  if (nbt3) {
    GxStream::SubmitIndexedNormalNBT3(indices, f);
  } else {
    SubmitIndexedAttribute(a, indices[0]);
  }
}

// The draw vertex by vertex through the immediate-mode writers, with the list's format as the stream's.
void Reissue(const uint8_t* command, uint32_t fmt, uint32_t count) {
  const VtxStateSnapshot saved = VtxStateSnapshot::Take();
  HleGxState& s = g_hleGxState;
  s.streamFmt = fmt;
  const uint8_t primitive = command[0] & 0xF8;
  Gx().begin(primitive == kQuads2 ? kQuads : primitive, static_cast<GXVtxFmt>(fmt), static_cast<uint16_t>(count));
  // The attributes a vertex holds, in order, found once for the whole draw; direct ones past the texture
  // coordinates carry nothing.
  uint32_t present[kAttrCount];
  uint32_t presentCount = 0;
  for (uint32_t a = 0; a < kAttrCount; ++a) {
    const uint32_t descriptor = s.vtxDesc[a];
    if ((descriptor == input::kDirect && a <= attr::kTexCoord7) || descriptor == input::kIndex8 ||
        descriptor == input::kIndex16) {
      present[presentCount++] = a;
    }
  }
  VertexReader reader{command + 3};
  // Vertices of no attribute are not walked one by one: a list of such draws of 65,535 vertices each would take
  // minutes for nothing.
  for (uint32_t v = 0; presentCount != 0 && v < count; ++v) {
    for (uint32_t i = 0; i < presentCount; ++i) {
      const uint32_t a = present[i];
      const uint32_t descriptor = s.vtxDesc[a];
      const VtxAttrFmt& f = s.vtxAttrFmt[fmt][a];
      if (descriptor == input::kDirect) {
        Direct(a, f, reader);
      } else {
        Indexed(a, descriptor, f, reader);
      }
    }
  }
  Gx().end();
  saved.Restore();
}
}  // namespace

void DlInterpretVisitor::OnPlain(DlCommand kind, const uint8_t* command, uint64_t length) {
  if (kind == DlCommand::Bp) {
    Gx().applyBpReg(command[1], DlBig32(command + 1) & 0xFFFFFF);
  } else if (kind == DlCommand::Xf) {
    Gx().callDisplayList(command, static_cast<uint32_t>(length));
    g_tesseraFrameHadWork = true;
  }
}

void DlInterpretVisitor::OnCp(const uint8_t*, uint8_t reg, uint32_t value) { GxCpDecode::ApplyCpRegWrite(reg, value); }

void DlInterpretVisitor::OnIndexedXf(const uint8_t* command) { ApplyIndexedXfLoad(command); }

bool DlInterpretVisitor::OnCall(uint32_t address, uint32_t size, int depth) {
  if (address == 0 || size == 0 || !budget.Take(size)) return true;
  if (const uint8_t* nested = GuestPointer(address, size)) WalkDisplayList(nested, size, *this, depth + 1);
  return true;
}

// A draw over an array no region holds is dropped whole, as the pipe drops it.
void DlInterpretVisitor::OnDraw(const uint8_t* command, uint32_t fmt, uint32_t count, uint32_t vertexSize) {
  if (!IndexedArraysReadable(fmt)) return;
  EnsureTesseraFrameActive();
  PushImmediateVtxLayout(fmt, 24);
  g_tesseraFrameHadWork = true;
  if (!SubmitRawDisplayListDraw(command, fmt, count, vertexSize)) Reissue(command, fmt, count);
}

void InterpretDisplayList(const uint8_t* bytes, uint32_t size) {
  DlInterpretVisitor visitor;
  WalkDisplayList(bytes, size, visitor, 0);
}
}  // namespace GxBridge
