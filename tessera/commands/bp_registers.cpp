// BP register loads into the GX state.
#include <bit>
#include <cmath>

#include "tessera/commands/bp_field_decode.h"
#include "tessera/commands/gx_register_decode.h"
#include "tessera/commands/logical_view_decode.h"
#include "tessera/core/bit_field.h"
#include "tessera/gx/gx_commands.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/render_target_mapping.h"

namespace tessera::gx::fifo {
namespace {
// Applies one BP word at a time to the global GX state. handle_bp first records the word in the
// shadow array bpRegisters, then offers it to the texture map, uniform, pipeline and unmarked
// groups in that order, stopping at the first that takes it. The group decides how the change is
// announced: mark_dirty for texture maps and uniforms, mark_new_epoch for pipeline fields, no mark
// for the rest. Several registers are decoded together with another one read back from the shadow,
// so the shadow must be up to date before a field is applied.
constexpr uint32_t kScissorOrigin = 342;
// The single float with bits 0x33FFFFC4, not 2^-23.
constexpr float kFogBScale = 1.1920886e-7f;

// Reads back a register loaded earlier, without the bits outside kBpFullMask, for fields that
// depend on two registers.
uint32_t stored_value(const GXState& state, uint32_t reg) { return state.bpRegisters[reg] & kBpFullMask; }

void apply_gen_mode(GXState& state, uint32_t value) {
  state.numTexGens = static_cast<uint8_t>(bits(value, 0, 4));
  state.numChans = static_cast<uint8_t>(bits(value, 4, 3));
  // The register holds the stage count less one, so 0 means one stage and 15 means sixteen.
  state.numTevStages = static_cast<uint8_t>(bits(value, 10, 4) + 1);
  constexpr uint32_t kCull[4] = {0, 2, 1, 3};  // the register swaps front and back
  state.cullMode = kCull[bits(value, 14, 2)];
  state.numIndStages = static_cast<uint8_t>(bits(value, 16, 3));
  // XF registers 0x1009 and 0x103F carry the colour channel and texgen counts too. This word has
  // just overwritten both counts, so those entries no longer count as valid.
  state.xfRegistersValid.reset(0x09);
  state.xfRegistersValid.reset(0x3F);
}

void apply_ind_matrix(GXState& state, uint32_t reg, uint32_t value) {
  // Registers 0x06-0x0E are three matrices of three columns each: 0x0A is offset 4, so matrix 1,
  // column 1. The 11-bit signed entries divided by 1024 lie from -1 up to just below 1.
  IndMatrixState& matrix = state.indMatrices[(reg - 0x06) / 3];
  const uint32_t column = (reg - 0x06) % 3;
  matrix.columns[column][0] = static_cast<float>(signed_bits(value, 0, 11)) / 1024.0f;
  matrix.columns[column][1] = static_cast<float>(signed_bits(value, 11, 11)) / 1024.0f;
  // The scale is one 5-bit number spread over the three columns: two bits, two bits, then one.
  // Each load replaces only its own piece, so the exponent is final only after all three columns.
  // Pieces 1, 0 and 1 make 1 + 16 = 17, an exponent of 0.
  const uint32_t pieceBits = column < 2 ? 2 : 1;
  const uint32_t pieceMask = ((1u << pieceBits) - 1) << (2 * column);
  matrix.scaleBits = static_cast<uint8_t>((matrix.scaleBits & ~pieceMask) | (bits(value, 22, pieceBits) << (2 * column)));
  matrix.scaleExponent = static_cast<int8_t>(matrix.scaleBits - 17);
}

void apply_ind_setup(TevStage& stage, uint32_t value) {
  stage.indStage = bits(value, 0, 2);
  stage.indFormat = bits(value, 2, 2);
  stage.indBias = bits(value, 4, 3);
  stage.indAlphaSel = bits(value, 7, 2);
  stage.indMtx = bits(value, 9, 4);
  stage.indWrapS = bits(value, 13, 3);
  stage.indWrapT = bits(value, 16, 3);
  stage.indUtcLod = static_cast<uint8_t>(bits(value, 19, 1));
  stage.indAddPrev = static_cast<uint8_t>(bits(value, 20, 1));
}

void apply_tev_order(TevStage& stage, uint32_t field) {
  // With the enable bit clear the map becomes 0xFF, outside the real maps 0-7, while the
  // coordinate and channel are still taken from the word.
  stage.texMap = bits(field, 6, 1) != 0 ? bits(field, 0, 3) : 0xFF;
  stage.texCoord = bits(field, 3, 3);
  stage.channel = r2c(bits(field, 7, 3));
}

void apply_tex_coord_scale(TexCoordScale& scale, bool odd, uint32_t value) {
  const auto flag = [&](uint32_t bit) { return static_cast<uint8_t>(bits(value, bit, 1)); };
  // The odd register describes T only. The line and point offset flags come from the even S
  // register, so the early return keeps a T load from changing them.
  if (odd) {
    scale.tSize = static_cast<uint16_t>(bits(value, 0, 16));
    scale.tBias = flag(16);
    scale.tCylWrap = flag(17);
    return;
  }
  scale.sSize = static_cast<uint16_t>(bits(value, 0, 16));
  scale.sBias = flag(16);
  scale.sCylWrap = flag(17);
  scale.lineOffset = flag(18);
  scale.pointOffset = flag(19);
}

void apply_blend(GXState& state, uint32_t value) {
  // The order of the tests is the priority: bit 11 wins over bit 0, and bit 0 over bit 1. A word
  // with all three set therefore gives mode 3, and mode 0 needs all three clear.
  if (bits(value, 11, 1) != 0) {
    state.blendMode = 3;
  } else if (bits(value, 0, 1) != 0) {
    state.blendMode = 1;
  } else if (bits(value, 1, 1) != 0) {
    state.blendMode = 2;
  } else {
    state.blendMode = 0;
  }
  state.colorUpdate = bits(value, 3, 1) != 0;
  state.alphaUpdate = bits(value, 4, 1) != 0;
  state.blendDstFactor = bits(value, 5, 3);
  state.blendSrcFactor = bits(value, 8, 3);
  state.blendLogicOp = bits(value, 12, 4);
}

void apply_copy_control(GXState& state, uint32_t value) {
  state.copyClamp = bits(value, 0, 2);
  state.texCopyFormat = bits(value, 3, 4);
  state.dispCopyGamma = bits(value, 7, 2);
  state.texCopyMipmap = static_cast<uint8_t>(bits(value, 9, 1));
  state.copyFrame2Field = bits(value, 12, 2);
}

void apply_tex_map_register(GXState& state, uint32_t reg, uint32_t value) {
  // The caller must already have checked that the register is valid: an invalid one decodes as map
  // 0, kind 0 and would overwrite that map's mode0.
  const TexBpReg tex = decode_tex_bp_reg(reg);
  GXTexObj_& map = state.texMaps[tex.map];
  uint32_t* field = nullptr;
  switch (tex.kind) {
    case 0: field = &map.mode0; break;
    case 1: field = &map.mode1; break;
    case 2: field = &map.image0; break;
    case 5: field = &map.image3; break;
    default: return;  // images 1 and 2 and the TLUT register are kept in the shadow only
  }
  const uint32_t full = reg << 24 | value;
  // Loading the same word again leaves the state unmarked. The comparison includes the register
  // number in the top byte, so the stored word has to keep that form.
  if (*field == full) return;
  *field = full;
  // A changed image 0 word drops the size and format held for the map, so that those of the
  // previous image are not paired with the new word.
  if (tex.kind == 2) {
    map.width = 0;
    map.height = 0;
    map.format = 0xFFFFFFFF;
  }
  mark_dirty(state);
}

void apply_tev_color_env(TevStage& stage, uint32_t value) {
  stage.colorD = bits(value, 0, 4);
  stage.colorC = bits(value, 4, 4);
  stage.colorB = bits(value, 8, 4);
  stage.colorA = bits(value, 12, 4);
  // The operation, bias and scale bits sit at the same places in the colour and alpha words, so
  // both use decode_tev_op. The clamp at bit 19 lies between them and is read here.
  const TevOp op = decode_tev_op(value);
  stage.colorOp = op.op;
  stage.colorBias = op.bias;
  stage.colorScale = op.scale;
  stage.colorClamp = static_cast<uint8_t>(bits(value, 19, 1));
  stage.colorOutReg = bits(value, 22, 2);
}

void apply_tev_alpha_env(TevStage& stage, uint32_t value) {
  // The low four bits pick the swap tables, which is why the alpha inputs start at bit 4 and have
  // three bits each where the colour inputs have four.
  stage.rasSwap = bits(value, 0, 2);
  stage.texSwap = bits(value, 2, 2);
  stage.alphaD = bits(value, 4, 3);
  stage.alphaC = bits(value, 7, 3);
  stage.alphaB = bits(value, 10, 3);
  stage.alphaA = bits(value, 13, 3);
  const TevOp op = decode_tev_op(value);
  stage.alphaOp = op.op;
  stage.alphaBias = op.bias;
  stage.alphaScale = op.scale;
  stage.alphaClamp = static_cast<uint8_t>(bits(value, 19, 1));
  stage.alphaOutReg = bits(value, 22, 2);
}

void apply_tev_color(GXState& state, uint32_t reg, uint32_t value) {
  const TevColorLoad load = decode_tev_color_load(reg, value);
  Vec4& color = load.konst ? state.konstColors[load.index] : state.tevRegisters[load.index];
  // One load sets two components and leaves the other two as they were, so a whole colour takes
  // both registers of its pair.
  if (load.redAlpha) {
    color.x = load.low;
    color.w = load.high;
  } else {
    color.z = load.low;
    color.y = load.high;
  }
}

// A fog parameter: a float whose top 20 bits the register holds.
float fog_float(uint32_t value) { return std::bit_cast<float>(value << 12); }

// Depends on both the A register and the shared shift in 0xF0, so a load of either must call this.
void recompute_fog_a(GXState& state) {
  state.fogAMantissaBits = (state.fogARegister & kBpFullMask) << 12;
  state.fogA = std::ldexp(std::bit_cast<float>(state.fogAMantissaBits), static_cast<int>(state.fogBShiftRegister & 31));
}

void recompute_fog_b(GXState& state) {
  // The stored shift is one more than the exponent used: shift 1 leaves the scaled magnitude as it
  // is and shift 0 halves it. Magnitude 0x800000 with shift 1 gives just under 1.
  const int exponent = static_cast<int>(state.fogBShiftRegister & 31) - 1;
  state.fogB = std::ldexp(static_cast<float>(state.fogBMagnitude) * kFogBScale, exponent);
}

void apply_konst_and_swap(GXState& state, uint32_t reg, uint32_t value) {
  // Each register carries half a swap table and the konst selectors of two stages. For 0xF9, i is
  // 3: entries 2 and 3 of table 1, and stages 6 and 7.
  const uint32_t i = reg - 0xF6;
  std::array<uint32_t, 4>& table = state.tevSwapTables[i / 2];
  const uint32_t first = (i & 1) != 0 ? 2 : 0;
  table[first] = bits(value, 0, 2);
  table[first + 1] = bits(value, 2, 2);
  TevStage& even = state.tevStages[2 * i];
  TevStage& odd = state.tevStages[2 * i + 1];
  even.kcSel = bits(value, 4, 5);
  even.kaSel = bits(value, 9, 5);
  odd.kcSel = bits(value, 14, 5);
  odd.kaSel = bits(value, 19, 5);
}

// Registers whose change reaches only the per-draw uniforms; false for those that do not mark at all.
bool apply_uniform_register(GXState& state, uint32_t reg, uint32_t value) {
  if (reg >= 0x06 && reg <= 0x0E) {
    apply_ind_matrix(state, reg, value);
  } else if (reg >= 0x30 && reg <= 0x3F) {
    apply_tex_coord_scale(state.texCoordScales[(reg - 0x30) / 2], (reg & 1) != 0, value);
  } else if (reg >= 0xE0 && reg <= 0xE7) {
    apply_tev_color(state, reg, value);
  } else {
    switch (reg) {
      case 0x0F: state.indTexMask = static_cast<uint8_t>(bits(value, 0, 8)); break;
      case 0x22:
        state.linePointSize = static_cast<uint16_t>(bits(value, 0, 16));
        state.lineTexOffset = bits(value, 16, 3);
        state.pointTexOffset = bits(value, 19, 3);
        state.lineHalfAspect = bits(value, 22, 1) != 0;
        break;
      case 0x4F:
        // The low byte is red and the next alpha; 0x50 brings blue and green in the same two
        // places.
        state.clearColor.x = static_cast<float>(bits(value, 0, 8)) / 255.0f;
        state.clearColor.w = static_cast<float>(bits(value, 8, 8)) / 255.0f;
        break;
      case 0x50:
        state.clearColor.z = static_cast<float>(bits(value, 0, 8)) / 255.0f;
        state.clearColor.y = static_cast<float>(bits(value, 8, 8)) / 255.0f;
        break;
      case 0x51: state.clearDepth = value; break;
      case 0xEE:
        state.fogARegister = state.bpRegisters[reg];
        recompute_fog_a(state);
        break;
      case 0xEF:
        state.fogBMagnitudeRegister = state.bpRegisters[reg];
        state.fogBMagnitude = value;
        recompute_fog_b(state);
        break;
      // The shift scales both A and B, so both are worked out again from their kept registers.
      // This makes the result the same whichever order 0xEE, 0xEF and 0xF0 arrive in.
      case 0xF0:
        state.fogBShiftRegister = state.bpRegisters[reg];
        state.fogBShift = value & 31;
        recompute_fog_a(state);
        state.fogBMagnitude = state.fogBMagnitudeRegister & kBpFullMask;
        recompute_fog_b(state);
        break;
      case 0xF2:
        state.fogColor = {static_cast<float>(bits(value, 16, 8)) / 255.0f, static_cast<float>(bits(value, 8, 8)) / 255.0f,
                          static_cast<float>(bits(value, 0, 8)) / 255.0f, 1.0f};
        break;
      // Returns before mark_dirty, so a register this group does not own goes on to the next one
      // with nothing marked.
      default: return false;
    }
  }
  mark_dirty(state);
  return true;
}

// Registers whose change reaches the pipeline configuration; false for the others.
bool apply_pipeline_register(GXState& state, uint32_t reg, uint32_t value) {
  if (reg >= 0x10 && reg <= 0x1F) {
    apply_ind_setup(state.tevStages[reg - 0x10], value);
  } else if (reg >= 0x28 && reg <= 0x2F) {
    // One register orders two stages, the second 12 bits higher, so shifting the word lets the
    // same decoder read both. 0x2A is pair 2: stages 4 and 5.
    const uint32_t pair = reg - 0x28;
    apply_tev_order(state.tevStages[2 * pair], value);
    apply_tev_order(state.tevStages[2 * pair + 1], value >> 12);
  } else if (reg >= 0xC0 && reg <= 0xDF) {
    // Two registers per stage, colour at the even one and alpha at the odd: 0xC5 is the alpha word
    // of stage 2.
    TevStage& stage = state.tevStages[(reg - 0xC0) / 2];
    if ((reg & 1) == 0) {
      apply_tev_color_env(stage, value);
    } else {
      apply_tev_alpha_env(stage, value);
    }
  } else if (reg >= 0xE8 && reg <= 0xED) {
    state.fogRangeRegisters[reg - 0xE8] = value;
  } else if (reg >= 0xF6 && reg <= 0xFD) {
    apply_konst_and_swap(state, reg, value);
  } else {
    switch (reg) {
      case 0x00: apply_gen_mode(state, value); break;
      case 0x25:
      case 0x26: {
        // 0x25 holds stages 0 and 1, 0x26 stages 2 and 3.
        IndStageConfig* stages = &state.indStages[2 * (reg - 0x25)];
        stages[0].scaleS = bits(value, 0, 4);
        stages[0].scaleT = bits(value, 4, 4);
        stages[1].scaleS = bits(value, 8, 4);
        stages[1].scaleT = bits(value, 12, 4);
        break;
      }
      case 0x27:
        // Six bits per indirect stage, map then coordinate: stage 2 starts at bit 12.
        for (uint32_t i = 0; i < kIndStageCount; ++i) {
          state.indStages[i].texMap = bits(value, 6 * i, 3);
          state.indStages[i].texCoord = bits(value, 6 * i + 3, 3);
        }
        break;
      case 0x40:
        state.depthTestEnable = bits(value, 0, 1) != 0;
        state.depthFunc = bits(value, 1, 3);
        state.depthUpdate = bits(value, 4, 1) != 0;
        break;
      case 0x41: apply_blend(state, value); break;
      case 0x42:
        // 0xFFFFFFFF stands for no constant alpha; it cannot clash with a real value, which is at
        // most 255.
        state.dstAlpha = bits(value, 8, 1) != 0 ? bits(value, 0, 8) : 0xFFFFFFFF;
        // The pixel format needs both 0x42 and 0x43, so a load of either decodes it again with the
        // stored word of the other. Doing so in one case only would leave a stale format when the
        // other register changes last.
        state.pixelFormat = decode_pixel_fmt(stored_value(state, 0x43), value);
        break;
      case 0x43:
        state.pixelFormat = decode_pixel_fmt(value, stored_value(state, 0x42));
        state.depthFormat = bits(value, 3, 3);
        state.zCompareBeforeTex = bits(value, 6, 1) != 0;
        break;
      case 0xF1:
        state.fogC = fog_float(bits(value, 0, 20));
        // Bit 20 adds 8 to the 3-bit type: type 2 becomes 10 when it is set.
        state.fogType = bits(value, 21, 3) + (bits(value, 20, 1) != 0 ? 8 : 0);
        break;
      case 0xF3:
        state.alphaCompare.ref0 = bits(value, 0, 8);
        state.alphaCompare.ref1 = bits(value, 8, 8);
        state.alphaCompare.comp0 = bits(value, 16, 3);
        state.alphaCompare.comp1 = bits(value, 19, 3);
        state.alphaCompare.op = bits(value, 22, 2);
        break;
      case 0xF4: state.zTexBias = value; break;
      case 0xF5:
        state.zTexFormat = static_cast<uint8_t>(bits(value, 0, 2));
        state.zTexOp = bits(value, 2, 2);
        break;
      default: return false;
    }
  }
  mark_new_epoch(state);
  return true;
}

// Copy, scissor, TLUT and other registers that change fields without marking the state.
void apply_unmarked_register(GXState& state, uint32_t reg, uint32_t value) {
  if (reg >= 0x01 && reg <= 0x04) {
    // Four registers of six 4-bit values fill entries 0-23 in order; 0x03 fills 12-17.
    for (uint32_t k = 0; k < 6; ++k) state.copySamplePattern[6 * (reg - 1) + k] = static_cast<uint8_t>(bits(value, 4 * k, 4));
    refresh_copy_filter_flags();
    return;
  }
  switch (reg) {
    case 0x20:
    case 0x21:
      // Both corners come from the shadow, which already holds the word being applied. Between the
      // loads of 0x20 and 0x21 the scissor is therefore made of one new and one old corner.
      set_logical_scissor(logical_scissor_from_bp(state.bpRegisters[0x20], state.bpRegisters[0x21]));
      break;
    case 0x44: state.fieldMask = bits(value, 0, 2); break;
    case 0x49:
      state.dispCopySrc[0] = bits(value, 0, 10);
      state.dispCopySrc[1] = bits(value, 10, 10);
      break;
    case 0x4A:
      // The size fields hold one less than the size: 639 means 640.
      state.dispCopySrc[2] = bits(value, 0, 10) + 1;
      state.dispCopySrc[3] = bits(value, 10, 10) + 1;
      break;
    // The stride in 16-pixel units, as GXSetDispCopyDst writes it (adding 15 made a 640-wide copy 655 wide).
    case 0x4D: state.dispCopyDstWidth = static_cast<uint16_t>(bits(value, 0, 10) << 4); break;
    // The scale is the inverse of the field in 1/256 steps: 256 gives 1.0 and 128 gives 2.0.
    case 0x4E:
      // A zero scale field would divide by zero: the previous scale stays.
      if (const uint32_t scale = bits(value, 0, 9); scale != 0) state.copyYScale = 256.0f / static_cast<float>(scale);
      break;
    case 0x52: apply_copy_control(state, value); break;
    case 0x53:
      // The seven filter weights are split, four here and three in 0x54, so each load has to
      // refresh the flag that compares all seven.
      for (uint32_t k = 0; k < 4; ++k) state.copyVerticalFilter[k] = static_cast<uint8_t>(bits(value, 6 * k, 6));
      refresh_copy_filter_flags();
      break;
    case 0x54:
      for (uint32_t k = 0; k < 3; ++k) state.copyVerticalFilter[4 + k] = static_cast<uint8_t>(bits(value, 6 * k, 6));
      refresh_copy_filter_flags();
      break;
    case 0x55:
    case 0x56:
      state.boundingBox[2 * (reg - 0x55)] = static_cast<uint16_t>(bits(value, 0, 10));
      state.boundingBox[2 * (reg - 0x55) + 1] = static_cast<uint16_t>(bits(value, 10, 10));
      break;
    case 0x58: state.bp58Value = value; break;
    case 0x59:
      // The register counts in steps of two with the origin added: a field of 171 is an offset of
      // 0, and smaller fields give negative offsets, hence the signed subtraction.
      state.scissorBoxOffset = {static_cast<int32_t>(2 * bits(value, 0, 10)) - static_cast<int32_t>(kScissorOrigin),
                                static_cast<int32_t>(2 * bits(value, 10, 10)) - static_cast<int32_t>(kScissorOrigin)};
      // Sets the unchanged logical scissor again now that the offset has moved.
      set_logical_scissor(state.logicalScissor);
      break;
    case 0x65:
      // The load word comes from the shadow of 0x64, so that register must be written before this
      // one. A slot past the table is ignored.
      if (const uint32_t slot = bits(value, 0, 10); slot < kTlutCount) {
        state.tluts[slot].loadWord = state.bpRegisters[0x64];
        state.tluts[slot].entries = static_cast<uint16_t>(bits(value, 10, 10) + 1);
      }
      break;
    case 0x68: state.fieldMode = bits(value, 0, 1); break;
    // Other registers change no field and stay readable in the shadow only.
    default: break;
  }
}
}  // namespace

// Works on g_gxState directly, the same object handle_bp passes to the apply functions. Call it
// after each change to the sample pattern or the vertical filter: one sample other than 6 turns
// anti-aliasing on, and any weight that differs from the plain filter turns the vertical filter
// on.
void refresh_copy_filter_flags() {
  GXState& state = g_gxState;
  constexpr std::array<uint8_t, 7> kPlainFilter{0, 0, 21, 22, 21, 0, 0};
  state.copyAntiAlias = 0;
  for (const uint8_t sample : state.copySamplePattern) state.copyAntiAlias |= sample != 6 ? 1 : 0;
  state.copyVerticalFilterEnabled = state.copyVerticalFilter != kPlainFilter ? 1 : 0;
}

void handle_bp(uint32_t word) {
  GXState& state = g_gxState;
  // Must come before any apply function, since the fog, scissor and pixel format cases read the
  // shadow. With no value returned, nothing is applied.
  const std::optional<uint32_t> value = store_bp_word(state.bpRegisters, word);
  if (!value) return;
  const uint32_t reg = word >> 24;
  if (decode_tex_bp_reg(reg).valid) {
    apply_tex_map_register(state, reg, *value);
    return;
  }
  // The short circuit keeps a register taken as a uniform from also starting a new epoch, and only
  // one refused by both groups reaches the unmarked ones.
  if (apply_uniform_register(state, reg, *value) || apply_pipeline_register(state, reg, *value)) return;
  apply_unmarked_register(state, reg, *value);
}
}  // namespace tessera::gx::fifo

// Queued like a setter's load, so that the drain applies it in order, under the GPU mutex, once the frame worker has
// opened the frame.
void GXApplyBPReg(uint8_t reg, uint32_t value) { tessera::gx::write_bp(reg, value); }
