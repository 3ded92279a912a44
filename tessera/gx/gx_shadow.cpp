// The shadow register block and the lazy flush of its dirty parts into the command buffer.
#include "tessera/gx/gx_shadow.h"

#include <algorithm>
#include <bit>
#include <deque>
#include <string_view>

#include "tessera/core/capped_warning.h"
#include "tessera/core/logging.h"
#include "tessera/gx/gx_commands.h"

namespace tessera::gx {
// Keeps the CPU-side copy of the GX registers and sends its outdated parts on demand. Setters edit
// words through __gx and set bits in dirtyState; __GXFlushDirtyIfSet, called before a draw is
// queued, runs the matching senders and clears the flags. Some senders first derive values from
// several words, so a setter must flag everything that depends on the word it changes.
GXData sGXData{};
GXData sSavedGXData{};
GXData* const __gx = &sGXData;

namespace {
constexpr Module Log{"tessera::gx"};

// One cap of one warning per entry name. Game thread only.
WarningCap& entry_cap(const char* entry) {
  // A deque does not move its elements when it grows at the end, so references returned earlier
  // stay valid.
  static std::deque<WarningCap> caps;
  for (WarningCap& cap : caps) {
    // Compared by text, so equal names at different addresses share one warning.
    if (std::string_view(cap.cause) == entry) return cap;
  }
  return caps.emplace_back(entry, 1);
}
}  // namespace

bool out_of_range(const char* entry, uint32_t value, uint32_t limit) {
  if (value < limit) return false;
  if (entry_cap(entry).allows()) {
    Log.warn("{}: value {} is past the last entry {}; the call is dropped (further drops are silent)", entry, value,
             limit - 1);
  }
  return true;
}
}  // namespace tessera::gx

using namespace tessera::gx;

void __GXSetDirtyState() {
  if (__gx->dirtyState & dirty::TexCoordScales) __GXSetSUTexRegs();
  if (__gx->dirtyState & dirty::BpMask) __GXUpdateBPMask();
  if (__gx->dirtyState & dirty::GenMode) __GXSetGenMode();
  if (__gx->dirtyState & dirty::VertexDesc) __GXSetVCD();
  if (__gx->dirtyState & dirty::VertexFormats) __GXSetVAT();
  // Cleared only after the senders have tested it. dirtyVat is separate and is cleared in
  // __GXSetVAT.
  __gx->dirtyState = 0;
}

void __GXFlushDirtyIfSet() {
  if (__gx->dirtyState != 0) __GXSetDirtyState();
}

namespace {
uint32_t indirect_stage_count() { return bits(__gx->genMode, 16, 3); }
bool scaled_manually(uint32_t coord) { return (__gx->manualScaleMask >> coord) & 1; }
}  // namespace

void __GXSetSUTexRegs() {
  // With all eight coordinates scaled manually there is nothing to derive.
  if (__gx->manualScaleMask == 0xFF) return;
  // iref has room for four stages; higher bits belong to its register number.
  const uint32_t indStages = std::min(indirect_stage_count(), 4u);
  for (uint32_t k = 0; k < indStages; ++k) {
    const uint32_t map = bits(__gx->iref, 6 * k, 3);
    const uint32_t coord = bits(__gx->iref, 6 * k + 3, 3);
    if (!scaled_manually(coord)) __SetSURegs(map, coord);
  }
  const uint32_t lastStage = bits(__gx->genMode, 10, 4);
  // The genMode field holds the last stage's index, not a count, so the loop includes it and runs
  // at least once.
  for (uint32_t stage = 0; stage <= lastStage; ++stage) {
    // Bit 8 is a flag beside the map number and must go before the comparison with 0xFF.
    const uint32_t map = __gx->stageTexMap[stage] & ~0x100u;
    if (map == 0xFF) continue;
    // Each tref word serves two stages: stage 5 reads tref[2], bits 15-17.
    const uint32_t coord = bits(__gx->tref[stage / 2], stage % 2 == 0 ? 3 : 15, 3);
    if (!scaled_manually(coord) && ((__gx->stageTexEnable >> stage) & 1)) __SetSURegs(map, coord);
  }
}

void __SetSURegs(uint32_t texMap, uint32_t coord) {
  if (out_of_range("texture-coordinate scale: texture map", texMap, 8)) return;
  const uint32_t image = __gx->texImage0[texMap];
  const uint32_t mode = __gx->texMode0[texMap];
  constexpr uint32_t kRepeat = 1;
  // Copies the ten-bit width field and sets bit 16 when S wraps by repeating; the bits above, with
  // the register number, stay. T does the same with height.
  __gx->suTs0[coord] = set_bits(__gx->suTs0[coord], 0, 17,
                                 bits(image, 0, 10) | uint32_t{bits(mode, 0, 2) == kRepeat} << 16);
  __gx->suTs1[coord] = set_bits(__gx->suTs1[coord], 0, 17,
                                 bits(image, 10, 10) | uint32_t{bits(mode, 2, 2) == kRepeat} << 16);
  write_bp(__gx->suTs0[coord]);
  write_bp(__gx->suTs1[coord]);
}

// Collects one bit for each texture map an indirect stage reads: maps 0 and 3 give 0x09. The word
// is sent only when that set changes.
void __GXUpdateBPMask() {
  const uint32_t stages = indirect_stage_count();
  uint32_t mask = 0;
  // Counts past 4 read further map fields of the register word, as far as it has bits.
  for (uint32_t k = 0; k < stages && 6 * k < 32; ++k) mask |= 1u << (bits(__gx->iref, 6 * k, 3));
  mask &= 0xFF;
  if (mask == (__gx->bpMask & 0xFF)) return;
  __gx->bpMask = set_bits(__gx->bpMask, 0, 8, mask);
  write_bp(__gx->bpMask);
}

void __GXSetGenMode() { write_bp(__gx->genMode); }

void __GXSetVCD() {
  write_cp(cp_reg::VertexDescLow, __gx->vcdLo);
  write_cp(cp_reg::VertexDescHigh, __gx->vcdHi);
  const uint32_t colours = uint32_t{bits(__gx->vcdLo, 13, 2) != 0} + uint32_t{bits(__gx->vcdLo, 15, 2) != 0};
  const uint32_t normals = __gx->hasNbt ? 2 : __gx->hasNormal ? 1 : 0;
  uint32_t texCoords = 0;
  for (uint32_t k = 0; k < 8; ++k) texCoords += bits(__gx->vcdHi, 2 * k, 2) != 0;
  // Tells the transform unit how many attributes arrive per vertex. One colour, a plain normal and
  // two coordinates give 1 | 1 << 2 | 2 << 4 = 0x25.
  write_xf(0x1008, colours | normals << 2 | texCoords << 4);
}

void __GXSetVAT() {
  for (uint32_t f = 0; f < 8; ++f) {
    // Only formats marked in dirtyVat are sent, each with its three words.
    if (((__gx->dirtyVat >> f) & 1) == 0) continue;
    write_cp(static_cast<uint8_t>(cp_reg::VertexFormatA + f), __gx->vatA[f]);
    write_cp(static_cast<uint8_t>(cp_reg::VertexFormatB + f), __gx->vatB[f]);
    write_cp(static_cast<uint8_t>(cp_reg::VertexFormatC + f), __gx->vatC[f]);
  }
  __gx->dirtyVat = 0;
}

// Indices 0-4 live in word A and higher ones in word B. Both the command processor and the
// transform unit hold a copy, so both are written to stay equal.
void __GXSetMatrixIndex(uint32_t index) {
  if (index > 4) {
    write_cp(cp_reg::MatrixIndexB, __gx->matIdxB);
    write_xf(0x1019, __gx->matIdxB);
  } else {
    write_cp(cp_reg::MatrixIndexA, __gx->matIdxA);
    write_xf(0x1018, __gx->matIdxA);
  }
}

// Sends the mask word again even though it has not changed; GXSetFieldMode places it around its
// own write.
void __GXFlushTextureState() { write_bp(__gx->bpMask); }
