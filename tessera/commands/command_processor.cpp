// The command processor: the decode loop, CP loads, XF loads and the layer's extension commands.
#include "tessera/commands/command_processor.h"

#include <algorithm>
#include <bit>
#include <mutex>

#include "tessera/commands/gx_register_decode.h"
#include "tessera/commands/logical_view_decode.h"
#include "tessera/commands/truncated_draw_report.h"
#include "tessera/commands/unknown_opcode_dump.h"
#include "tessera/copies/copy_textures.h"
#include "tessera/copies/efb_ram_copy.h"
#include "tessera/core/bit_field.h"
#include "tessera/core/capped_warning.h"
#include "tessera/core/logging.h"
#include "tessera/fifo/command_stream.h"
#include "tessera/fifo/cp_register_cache.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/frame/staging.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/render_target_mapping.h"
#include "tessera/textures/texture_cache.h"

namespace tessera::gx::fifo {
namespace {
// Walks a buffer of GX command bytes and turns each command into changes of g_gxState, evictions
// or draw callbacks. The decode loop asks next_command for the kind and length at the current
// position, hands the operand bytes to one handler per kind and advances by that length, so the
// handlers do not check the stream's end themselves. CP layout loads also feed layout(), whose
// vertex sizes are what next_command measures draws with, so each load has to be applied before
// the next command is read. Handlers mark the state when they change it, which keeps later draws
// from being merged or resolved with old state.
constexpr Module Log{"tessera::gx::fifo"};
constexpr uint32_t kLogCap = 16;
// Array n of a stride register or an array base command is kept at attribute 9 + n, so the sixteen
// arrays cover 9 to 24. The last four, from 21 on, are the sources of indexed XF loads.
constexpr uint32_t kFirstArrayAttr = 9;
constexpr uint32_t kMatrixArrayAttr = 21;

// The CP words of the vertex layout as last loaded, and the vertex size of each format they give.
struct VertexLayout {
  VertexLayoutWords words;
  // Empty means that draws in this format cannot be measured, which report_cut_off tells apart
  // from a draw that is merely too long. Before the first layout load the sizes are 0, not empty.
  std::optional<uint32_t> sizes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

// Built at first use and shared by the decode loop, the layout loads and report_cut_off. It has no
// lock of its own and relies on decoding staying on one thread.
VertexLayout& layout() {
  static VertexLayout instance;
  return instance;
}

// The fraction of a normal follows from its component type and not from the format words. An s8
// normal has 6 fraction bits, so a raw 64 means 64 / 2^6 = 1.0. Types 5 to 7 still fit the 3-bit
// field and give 0 instead of reading past the table.
uint32_t normal_frac(uint32_t type) {
  constexpr uint32_t kFrac[5] = {7, 6, 15, 14, 0};  // u8, s8, u16, s16, f32
  return type < 5 ? kFrac[type] : 0;
}

// Unpacks attributes 9 to 20 of one format from its three words. The table names the word of the
// fraction separately, because it need not be the word that holds the count and type.
void apply_vertex_format(GXState& state, const VertexLayoutWords& words, uint32_t fmt) {
  const uint32_t groups[3] = {words.formatA[fmt], words.formatB[fmt], words.formatC[fmt]};
  for (uint32_t attr = 9; attr <= 20; ++attr) {
    const VertexFormatField& field = kVertexFormatFields[attr - 9];
    VtxAttrFormat& format = state.vtxFormats[fmt][attr];
    format.compCount = bits(groups[field.group], field.countBit, 1);
    format.compType = bits(groups[field.group], field.typeShift, 3);
    format.frac = static_cast<uint8_t>(bits(groups[field.fracGroup], field.fracShift, field.fracBits));
    if (attr == 10) {
      // The count field is a single bit and can only give 0 or 1. The top bit of word A selects
      // the third setting, 2, where an indexed normal carries three indices, so it has to be
      // applied after the general line above.
      if ((groups[0] >> 31) != 0) format.compCount = 2;
      format.frac = static_cast<uint8_t>(normal_frac(format.compType));
    }
  }
}

// The descriptor and format loads: the vertex layout changes.
void apply_layout_load(GXState& state, uint8_t reg, uint32_t value) {
  VertexLayout& current = layout();
  VertexLayoutWords& words = current.words;
  if (reg == cp_reg::VertexDescLow) {
    words.descLow = value;
    // Attributes 0 to 8 take one bit each, then 9 to 12 take two bits each from bit 9 on:
    // attribute 10, for example, sits in bits 11 and 12.
    for (uint32_t i = 0; i < 9; ++i) state.vtxDesc[i] = bits(value, i, 1);
    for (uint32_t i = 0; i < 4; ++i) state.vtxDesc[9 + i] = bits(value, 9 + 2 * i, 2);
    // The descriptor is held twice, and both copies have to be written in step: attributes 0 to 12
    // here, 13 to 20 in the branch for the high word.
    std::copy_n(state.vtxDesc.begin(), 13, state.sourceVtxDesc.begin());
  } else if (reg == cp_reg::VertexDescHigh) {
    words.descHigh = value;
    for (uint32_t k = 0; k < 8; ++k) state.vtxDesc[13 + k] = state.sourceVtxDesc[13 + k] = bits(value, 2 * k, 2);
  } else {
    // The low three bits are the format. The three register blocks lie in ascending order, so the
    // first bound above reg tells which word is loaded.
    const uint32_t fmt = reg & 7;
    uint32_t* group = reg < cp_reg::VertexFormatB ? words.formatA : reg < cp_reg::VertexFormatC ? words.formatB : words.formatC;
    group[fmt] = value;
    apply_vertex_format(state, words, fmt);
  }
  // A descriptor load changes the size of every format, so all eight are worked out again. The
  // next command may already be a draw that is measured with them.
  for (uint8_t fmt = 0; fmt < 8; ++fmt) current.sizes[fmt] = vertex_size(words, fmt);
  mark_new_epoch(state);
  // No format has the number 8, so the next draw finds a mismatch in handle_draw, stores its
  // vertex size anew and marks the state dirty.
  state.lastVertexFormat = 8;
}

void apply_cp_load(uint8_t reg, uint32_t value) {
  // A repeated load ends before the state is marked, so it costs neither a new epoch nor a chance
  // to merge draws.
  if (cp_load_repeats(reg, value)) return;
  GXState& state = g_gxState;
  if (reg == cp_reg::MatrixIndexA || reg == cp_reg::MatrixIndexB) {
    if (reg == cp_reg::MatrixIndexA) {
      apply_matrix_index_a(state, value);
      // The same matrix indices can also be loaded as an XF register. Its cached value no longer
      // describes the state, and if it stayed valid, a later XF load of that old value would be
      // dropped as a repeat.
      state.xfRegistersValid.reset(0x18);
    } else {
      apply_matrix_index_b(state, value);
      state.xfRegistersValid.reset(0x19);
    }
    mark_new_epoch(state);
  } else if (reg == cp_reg::VertexDescLow || reg == cp_reg::VertexDescHigh ||
             ((reg & 0x0F) < 8 && reg >= cp_reg::VertexFormatA && reg < cp_reg::VertexFormatC + 8)) {
    apply_layout_load(state, reg, value);
  } else if (reg >= cp_reg::ArrayBase && reg < cp_reg::ArrayStride) {
    // The register value has 32 bits, too few for a 64-bit host address, and carries no size.
    // Array addresses arrive through load_array_base, and this load changes nothing.
    Log.error("CP_REG_ARRAYBASE_ID is not supported on Tessera. Use GX_LOAD_TESSERA_ARRAYBASE instead.");
  } else if (reg >= cp_reg::ArrayStride && reg < cp_reg::ArrayStride + 16) {
    ArrayState& array = state.arrays[kFirstArrayAttr + (reg & 0xF)];
    // Only the low 8 bits count, so the comparison is made after the cut: 0x120 and 0x20 are the
    // same stride.
    const auto stride = static_cast<uint8_t>(value);
    if (array.stride == stride) return;
    array.stride = stride;
    mark_new_epoch(state);
  }
}

// XF registers 0x101A-0x103E (viewport, projection and the ones between) are never dropped as unchanged.
bool xf_register_repeats(GXState& state, uint32_t reg, uint32_t value) {
  const uint32_t index = reg - kXfRegisterBase;
  // Registers outside the cache are never reported as repeats, so they are applied each time. A
  // register below the base wraps to a large index and is caught here too.
  if (index >= kXfRegisterCount) return false;
  const bool repeats = state.xfRegistersValid.test(index) && state.xfRegisters[index] == value &&
                       !(reg >= 0x101A && reg <= 0x103E);
  // The cache takes the new value before the register is applied, so a caller that gets false has
  // to apply it, or the cache would claim a value the state does not have.
  state.xfRegisters[index] = value;
  state.xfRegistersValid.set(index);
  return repeats;
}

// An XF load whose header and words the decode loop has checked to lie in the stream.
void load_xf(uint32_t header, const uint8_t* words, bool byteSwap) {
  // The upper half holds the word count less one: header 0x0005101A loads 6 words from address
  // 0x101A on.
  const uint32_t n = (header >> 16) + 1;
  const uint32_t address = header & 0xFFFF;
  // A load that copy_xf_data accepts is finished here, and so is one it declines below the
  // register base. Only register loads reach the loop.
  if (copy_xf_data(address, words, n, byteSwap) || address < kXfRegisterBase) return;
  GXState& state = g_gxState;
  // Viewport and projection are spread over several registers. The loop only notes that they were
  // touched, and each is rebuilt once after the last word, when no mix of old and new values is
  // left from this load.
  XfRebuild rebuild;
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t value = read_u32(words + 4 * j, byteSwap);
    if (xf_register_repeats(state, address + j, value)) continue;
    apply_xf_register(address + j, value, rebuild);
  }
  if (rebuild.viewport) set_logical_viewport(logical_viewport_from_xf(state.xfViewport));
  if (rebuild.projection) rebuild_projection();
}

// Two opcode bits pick one of the matrix arrays 21 to 24. The operand packs index, word count less
// one and address: 0x0002B000 means index 2, 12 words, address 0, and with a stride of 48 the
// source starts at byte 96.
void load_indexed_xf(uint8_t opcode, uint32_t operand, bool byteSwap) {
  static WarningCap invalidIndexedXfLog{"indexed XF loads from an invalid array", kLogCap};
  const uint32_t attr = kMatrixArrayAttr + ((opcode >> 3) & 3);
  const ArrayState& array = g_gxState.arrays[attr];
  const uint32_t index = operand >> 16;
  const uint32_t n = ((operand >> 12) & 0xF) + 1;
  const uint32_t address = operand & 0xFFF;
  const uint64_t offset = uint64_t{index} * array.stride;
  const auto* source = reinterpret_cast<const uint8_t*>(array.data);
  // The full 4 * n bytes have to lie both inside the declared array and inside a registered host
  // range. An array that was never set, or was refused and nulled, ends in the warning below.
  if (source != nullptr && array.stride != 0 && offset + 4 * n <= array.size &&
      host_range_registered(source + offset, 4 * n)) {
    copy_xf_data(address, source + offset, n, byteSwap);
    return;
  }
  if (invalidIndexedXfLog.allows()) {
    Log.warn("Skipping indexed XF load with invalid source array: array={} idx={} stride={} offset={} bytes={} "
             "size={} dst=0x{:04X}",
             attr, index, array.stride, offset, 4 * n, array.size, address);
  }
}

// A host pointer that an extension command carries: null, or inside a registered range.
bool host_pointer_allowed(uint64_t address, uint64_t byteCount, const char* what) {
  static WarningCap refusedPointerLog{"host pointers outside registered ranges", kLogCap};
  // Null passes because a command may carry no data, so code that reads the pointer later has to
  // expect null.
  if (address == 0 || host_range_registered(reinterpret_cast<const void*>(address), byteCount)) return true;
  if (refusedPointerLog.allows()) {
    Log.warn("Refusing {} at unregistered host range 0x{:016X} (+0x{:X})", what, address, byteCount);
  }
  return false;
}

// The operands are an 8-byte address, a 4-byte size and a byte that is 1 for little-endian data. A
// refused pointer becomes an empty array; keeping the old one would let later draws read data the
// stream has replaced.
void load_array_base(uint32_t n, const uint8_t* operands, bool byteSwap) {
  GXState& state = g_gxState;
  ArrayState& array = state.arrays[kFirstArrayAttr + n];
  uint64_t data = read_u64(operands, byteSwap);
  uint32_t size = read_u32(operands + 8, byteSwap);
  const bool littleEndian = operands[12] == 1;
  if (!host_pointer_allowed(data, size, "vertex array")) {
    data = 0;
    size = 0;
  }
  if (array.data == data && array.size == size && array.littleEndian == littleEndian) return;
  array.data = data;
  array.size = size;
  array.littleEndian = littleEndian;
  // The uploaded copy belongs to the old data. Emptying the range makes the next draw that uses
  // the array upload it again, while an identical load returned above and keeps its copy.
  array.storageRange = {};
  mark_new_epoch(state);
}

// The slot is a byte from the stream and may be as high as 255, so it has to pass here before it
// indexes the state.
bool slot_allowed(uint32_t slot, uint32_t count, const char* what) {
  static WarningCap droppedSlotLog{"loads into slots past the state", kLogCap};
  if (slot < count) return true;
  if (droppedSlotLog.allows()) Log.warn("Dropping {} load into slot {} (the state holds {})", what, slot, count);
  return false;
}

// The fields are packed without alignment, from the slot at byte 0 to the version at bytes 34 to
// 37, which is why each is read through a helper at a fixed offset.
void load_texture(const uint8_t* operands, bool byteSwap) {
  const uint8_t slot = operands[0];
  const uint64_t data = read_u64(operands + 1, byteSwap);
  if (!slot_allowed(slot, kTexMapCount, "texture map") || !host_pointer_allowed(data, 1, "texture data")) return;
  GXState& state = g_gxState;
  GXTexObj_& map = state.texMaps[slot];
  const auto* pointer = reinterpret_cast<const void*>(data);
  const uint32_t width = read_u32(operands + 9, byteSwap);
  const uint32_t height = read_u32(operands + 13, byteSwap);
  const uint32_t format = read_u32(operands + 17, byteSwap);
  const uint32_t tlut = read_u32(operands + 21, byteSwap);
  // Bit 0 comes from the operand, bits 1 to 6 are kept and bit 7 is cleared: 0x85 with a zero
  // operand becomes 0x04. A map that has bit 7 set therefore never counts as the same below.
  const auto flags = static_cast<uint8_t>((map.flags & 0x7E) | (operands[25] != 0 ? 1 : 0));
  const uint64_t id = read_u64(operands + 26, byteSwap);
  const uint32_t version = read_u32(operands + 34, byteSwap);
  const bool same = map.data == pointer && map.width == width && map.height == height && map.format == format &&
                    map.tlut == tlut && map.flags == flags && map.id == id;
  // An exact repeat leaves the state unmarked, so the draws before and after it can still merge.
  if (same && map.version == version) return;
  if (!same) {
    map.width = width;
    map.height = height;
    map.format = format;
    map.flags = flags;
    map.id = id;
  }
  map.data = pointer;
  map.tlut = tlut;
  map.version = version;
  mark_dirty(state);
}

// An entry takes 2 bytes, so a table of 256 needs 512 registered bytes. Nothing is compared with
// the old table: each accepted load marks the state.
void load_tlut(const uint8_t* operands, bool byteSwap) {
  const uint8_t slot = operands[0];
  const uint64_t data = read_u64(operands + 1, byteSwap);
  const uint16_t entries = read_u16(operands + 13, byteSwap);
  if (!slot_allowed(slot, kTlutCount, "TLUT") || !host_pointer_allowed(data, 2 * uint64_t{entries}, "TLUT data")) {
    return;
  }
  TlutState& tlut = g_gxState.tluts[slot];
  tlut.data = data;
  tlut.format = read_u32(operands + 9, byteSwap);
  tlut.entries = entries;
  tlut.id = read_u64(operands + 15, byteSwap);
  tlut.version = read_u32(operands + 23, byteSwap);
  tlut.flags &= 0x7F;
  mark_dirty(g_gxState);
}

// The bytes are put in order as an integer and only then taken as a float, so no half-swapped
// value passes through a float register.
float read_f32(const uint8_t* at, bool byteSwap) { return std::bit_cast<float>(read_u32(at, byteSwap)); }

// One extension command whose whole length the decode loop has checked; `at` points at its opcode.
void handle_tessera(const uint8_t* at, bool byteSwap) {
  const uint16_t sub = read_u16(at + 1, byteSwap);
  const uint8_t* operands = at + 3;
  // Sixteen consecutive subcommands load arrays. Taking the number from the low four bits needs
  // LoadArrayBase to be a multiple of 16.
  if (sub >= tessera_cmd::LoadArrayBase && sub < tessera_cmd::LoadArrayBase + 16) {
    load_array_base(sub & 0xF, operands, byteSwap);
    return;
  }
  switch (sub) {
    case tessera_cmd::SetRenderViewport:
      set_render_viewport({read_f32(operands, byteSwap), read_f32(operands + 4, byteSwap),
                           read_f32(operands + 8, byteSwap), read_f32(operands + 12, byteSwap),
                           read_f32(operands + 16, byteSwap), read_f32(operands + 20, byteSwap)});
      break;
    case tessera_cmd::SetRenderScissor:
      set_render_scissor({static_cast<int32_t>(read_u32(operands, byteSwap)),
                          static_cast<int32_t>(read_u32(operands + 4, byteSwap)),
                          static_cast<int32_t>(read_u32(operands + 8, byteSwap)),
                          static_cast<int32_t>(read_u32(operands + 12, byteSwap))});
      break;
    case tessera_cmd::PushDebugGroup:
    case tessera_cmd::PopDebugGroup:
    case tessera_cmd::InsertDebugMarker:
      break;  // render passes record no debug annotations yet
    case tessera_cmd::LoadTexture: load_texture(operands, byteSwap); break;
    case tessera_cmd::LoadTlut: load_tlut(operands, byteSwap); break;
    case tessera_cmd::EvictTexture: evict_texture_object(read_u64(operands, byteSwap)); break;
    case tessera_cmd::EvictTlut: evict_tlut_object(read_u64(operands, byteSwap)); break;
    case tessera_cmd::EvictCopyTexture: {
      // The copy texture goes, and so do read-backs still on their way to its destination.
      const void* destination = reinterpret_cast<const void*>(read_u64(operands, byteSwap));
      evict_copy_texture(destination);
      gfx::efb_ram::invalidate_destination(destination);
      break;
    }
    case tessera_cmd::InvalidateStaticTextures: invalidate_static_texture_cache(); break;
    default: break;
  }
}

void report_unknown_opcode(const uint8_t* data, uint32_t pos, uint32_t size) {
  static WarningCap unknownLog{"unknown opcodes", kLogCap};
  // One cap governs both lines, so the dump and the position are logged together or not at all.
  if (!unknownLog.allows()) return;
  Log.warn("{}", unknown_opcode_dump(data, pos, size));
  Log.warn("command_processor: unknown opcode 0x{:02X} at pos {}", data[pos], pos);
}

void report_unknown_tessera(uint16_t sub) {
  static WarningCap unknownTesseraLog{"unknown Tessera subcommands", kLogCap};
  if (unknownTesseraLog.allows()) Log.warn("Unknown Tessera subcommand: {:04X}; stopping FIFO decode", sub);
}

// A command that does not fit the rest of the stream: decoding of the buffer ends.
void report_cut_off(const uint8_t* data, uint32_t pos, uint32_t size, bool byteSwap) {
  static WarningCap cutOffLog{"commands cut off by the end of the stream", kLogCap};
  static WarningCap unsizedDrawLog{"draws in vertex formats without a size", kLogCap};
  const uint8_t opcode = data[pos];
  // Opcodes 0x80 to 0xBF are draws with the format in the low three bits. Without a vertex size
  // the length is unknown however many bytes remain, so this case is told apart first.
  if ((opcode & 0xC0) == 0x80 && !layout().sizes[opcode & 7]) {
    if (unsizedDrawLog.allows()) {
      Log.warn("stopping FIFO decode: draw in vertex format {} with an unsupported component type or colour format",
               opcode & 7);
    }
    return;
  }
  // The opcode and the 16-bit count fit, so it is the vertices that overrun, and the report can
  // name the bytes they need. The size is present, because the branch above has returned
  // otherwise.
  if ((opcode & 0xC0) == 0x80 && uint64_t{pos} + 3 <= size) {
    const uint16_t count = read_u16(data + pos + 1, byteSwap);
    const uint32_t vertexSize = *layout().sizes[opcode & 7];
    handle_draw_overrun(opcode, count, vertexSize, uint64_t{count} * vertexSize, data, pos + 3, size);
    return;
  }
  if (cutOffLog.allows()) {
    Log.warn("stopping FIFO decode: command 0x{:02X} at pos {} runs past the end ({} bytes)", opcode, pos, size);
  }
}

void invalidate_vertex_cache(GXState& state) {
  // The memory behind an array may have changed at the same address, which load_array_base cannot
  // notice, so the uploaded copies are given up. The matrix arrays from 21 on need no reset, as
  // indexed loads read their source each time.
  for (uint32_t attr = 9; attr <= 20; ++attr) state.arrays[attr].storageRange = {};
  mark_dirty(state);
}
}  // namespace

uint32_t decode(const uint8_t* data, uint32_t size, bool byteSwap, DrawHandler onDraw) {
  uint32_t pos = 0;
  while (pos < size) {
    // The sizes are passed afresh on each turn, so a layout load earlier in the same buffer
    // already counts for this command.
    const Command command = next_command(data, pos, size, byteSwap, layout().sizes);
    const uint8_t* at = data + pos;
    switch (command.kind) {
      case CommandKind::Nop: break;
      case CommandKind::LoadCp: apply_cp_load(at[1], read_u32(at + 2, byteSwap)); break;
      case CommandKind::LoadXf: load_xf(read_u32(at + 1, byteSwap), at + 5, byteSwap); break;
      case CommandKind::LoadIndexedXf: load_indexed_xf(at[0], read_u32(at + 1, byteSwap), byteSwap); break;
      case CommandKind::CallDisplayList:
        if (Log.enabled(LOG_WARNING)) Log.warn("Ignoring nested GX_CMD_CALL_DL");
        break;
      case CommandKind::InvalidateVertexCache: invalidate_vertex_cache(g_gxState); break;
      case CommandKind::Tessera: handle_tessera(at, byteSwap); break;
      case CommandKind::LoadBp: handle_bp(read_u32(at + 1, byteSwap)); break;
      case CommandKind::Draw: {
        // The upper five bits are the primitive and the lower three the format: 0x93 is primitive
        // 0x90 in format 3. Both quad opcodes are folded into one value, so the draw code has a
        // single quad case.
        const uint8_t primitive = (at[0] & 0xF8) == GX_QUADS2 ? GX_QUADS : (at[0] & 0xF8);
        const uint16_t count = read_u16(at + 1, byteSwap);
        const DrawCommand draw{primitive, static_cast<uint8_t>(at[0] & 7), count, *layout().sizes[at[0] & 7],
                               at + 3, pos};
        try {
          onDraw(draw);
        } catch (const gfx::StagingBatchFull&) {
          // pos still points at this draw, so the next call starts with it. The loads before it
          // have been applied and are not decoded again.
          return pos;
        }
        break;
      }
      // An unknown opcode is reported and stepped over by its length. The two kinds below end the
      // buffer and return size, so that the caller does not come back to the same bytes.
      case CommandKind::Unknown: report_unknown_opcode(data, pos, size); break;
      case CommandKind::Truncated: report_cut_off(data, pos, size, byteSwap); return size;
      case CommandKind::Stop: report_unknown_tessera(read_u16(at + 1, byteSwap)); return size;
    }
    pos += command.length;
  }
  return pos;
}

uint32_t process(const uint8_t* data, uint32_t size, bool byteSwap) {
  if (size == 0) return 0;
  // Held for the whole buffer and released on return, so a caller that gets an offset back splits
  // the batch without holding it.
  const std::lock_guard lock(renderer_gpu_mutex());
  return decode(data, size, byteSwap, handle_draw);
}
}  // namespace tessera::gx::fifo
