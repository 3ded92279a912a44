// XF register loads: colour channels, matrix indices, viewport, projection and texture-coordinate generation.
#include <bit>

#include "tessera/commands/gx_register_decode.h"
#include "tessera/core/bit_field.h"
#include "tessera/gx/gx_state.h"

namespace tessera::gx::fifo {
namespace {
// Source row of a texgen register to the texgen source of the pipeline configuration.
constexpr uint32_t kRowToSrc[13] = {0, 1, 19, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Colour word c of a channel pair goes to the colour channel c and to the alpha channel c + 2.
void set_channel_colour(GXState& state, uint32_t c, Vec4 ColorChannelState::*colour, uint32_t word) {
  state.colorChannelState[c].*colour = rgba8_color(word);
  state.colorChannelState[c + 2].*colour = rgba8_color(word);
  mark_dirty(state);
}

// Decodes the control word of one channel; unlike the colour words, it is not shared between a
// colour and an alpha channel.
void apply_channel_control(GXState& state, uint32_t k, uint32_t word) {
  ColorChannelConfig& config = state.colorChannelConfig[k];
  config.matSrc = bits(word, 0, 1);
  config.lightingEnabled = static_cast<uint8_t>(bits(word, 1, 1));
  config.ambSrc = bits(word, 6, 1);
  config.diffFn = bits(word, 7, 2);
  const uint32_t attenuation = bits(word, 9, 2);
  // Field value 1 maps to 0, 3 maps to 1, and both 0 and 2 map to 2.
  config.attnFn = attenuation == 1 ? 0 : attenuation == 3 ? 1 : 2;
  // The light mask is split in the word: bits 2-5 give lights 0-3 and bits 11-14 give lights 4-7,
  // so 0x804 yields 0x11.
  state.colorChannelState[k].lightMask = static_cast<uint8_t>(bits(word, 2, 4) | bits(word, 11, 4) << 4);
}

// Kind 0 gives type 0 or 1, kind 1 gives types 2 to 9 from bits 15-17, and kinds 2 and 3 give 10.
// Kinds 4 to 7 keep the previous type.
void apply_tex_gen(TexGenConfig& gen, uint32_t word) {
  gen.inputAB11 = bits(word, 2, 1) == 0 ? 1 : 0;
  const uint32_t kind = bits(word, 4, 3);
  if (kind == 0) {
    gen.type = bits(word, 1, 1) == 0 ? 1 : 0;
  } else if (kind == 1) {
    gen.type = bits(word, 15, 3) + 2;
  } else if (bits(kind, 1, 2) == 1) {
    gen.type = 10;
  }
  // The bound protects the 13-entry table; a higher row keeps the previous source. Row 5 becomes
  // source 4.
  if (const uint32_t row = bits(word, 7, 5); row <= 12) gen.src = kRowToSrc[row];
}

void apply_matrix_index(GXState& state, uint32_t first, const uint32_t (&shifts)[4], uint32_t word) {
  for (uint32_t i = 0; i < 4; ++i) state.texGens[first + i].mtx = bits(word, shifts[i], 6);
}
}  // namespace

// Red is the top byte and alpha the lowest: 0xFF000080 becomes (1, 0, 0, about 0.502). Light
// colours in XF memory use it too.
Vec4 rgba8_color(uint32_t word) {
  const auto channel = [&](uint32_t shift) { return static_cast<float>((word >> shift) & 0xFF) / 255.0f; };
  return {channel(24), channel(16), channel(8), channel(0)};
}

void apply_matrix_index_a(GXState& state, uint32_t word) {
  // The index counts matrix rows, three to a matrix, so 6 selects matrix 2.
  state.currentPnMatrix = bits(word, 0, 6) / 3;
  apply_matrix_index(state, 0, {6, 12, 18, 24}, word);
}

// Texgens 4 to 7 start at bit 0, because this word carries no position matrix index.
void apply_matrix_index_b(GXState& state, uint32_t word) { apply_matrix_index(state, 4, {0, 6, 12, 18}, word); }

// Viewport and projection words are stored raw and flagged in rebuild, which lets several words
// share one rebuild. Until rebuild_projection runs, state.projection keeps its old matrix.
void apply_xf_register(uint32_t reg, uint32_t value, XfRebuild& rebuild) {
  GXState& state = g_gxState;
  if (reg >= 0x101A && reg <= 0x101F) {
    state.xfViewport[reg - 0x101A] = std::bit_cast<float>(value);
    rebuild.viewport = true;
    return;
  }
  if (reg >= 0x1020 && reg <= 0x1025) {
    state.xfProjection[reg - 0x1020] = std::bit_cast<float>(value);
    rebuild.projection = true;
    return;
  }
  if (reg >= 0x100E && reg <= 0x1011) {
    apply_channel_control(state, reg - 0x100E, value);
    mark_new_epoch(state);
    return;
  }
  if (reg >= 0x1040 && reg <= 0x1047) {
    apply_tex_gen(state.texGens[reg - 0x1040], value);
    mark_new_epoch(state);
    return;
  }
  if (reg >= 0x1050 && reg <= 0x1057) {
    TexGenConfig& gen = state.texGens[reg - 0x1050];
    // Setting bit 6 keeps the stored index in 64 to 127: 0x3D becomes 0x7D.
    gen.postMtx = (value & 0x3F) | 0x40;
    gen.normalize = static_cast<uint8_t>(bits(value, 8, 1));
    mark_new_epoch(state);
    return;
  }
  switch (reg) {
    case 0x1000: state.xfErrorRegister = value; break;
    case 0x1009:
      state.numChans = static_cast<uint8_t>(value);
      mark_dirty(state);
      break;
    case 0x100A:
    case 0x100B: set_channel_colour(state, reg - 0x100A, &ColorChannelState::ambColor, value); break;
    case 0x100C:
    case 0x100D: set_channel_colour(state, reg - 0x100C, &ColorChannelState::matColor, value); break;
    case 0x1012:
      state.dualTexTransform = value;
      mark_new_epoch(state);
      break;
    case 0x1018:
      apply_matrix_index_a(state, value);
      mark_new_epoch(state);
      break;
    case 0x1019:
      apply_matrix_index_b(state, value);
      mark_new_epoch(state);
      break;
    case 0x1026:
      state.projectionType = value;
      // The type decides where the six coefficients go, so changing it alone also requires a
      // rebuild.
      rebuild.projection = true;
      break;
    case 0x103F:
      state.numTexGens = static_cast<uint8_t>(value);
      mark_new_epoch(state);
      break;
    default: break;
  }
}

void rebuild_projection() {
  GXState& state = g_gxState;
  const float* p = state.xfProjection;
  const bool orthographic = state.projectionType == 1;
  // Clearing first removes elements that only the other projection type sets.
  state.projection = {};
  float(&m)[4][4] = state.projection.m;
  m[0][0] = p[0];
  m[1][1] = p[2];
  m[2][2] = p[4];
  m[2][3] = p[5];
  if (orthographic) {
    m[0][3] = p[1];
    m[1][3] = p[3];
    m[3][3] = 1;
  } else {
    // In perspective the offsets sit in the z column and w becomes -z, so they survive the divide
    // as constants up to sign; in the orthographic case they are plain translations with w = 1.
    // Every type other than 1 comes here.
    m[0][2] = p[1];
    m[1][2] = p[3];
    m[3][2] = -1;
  }
  mark_dirty(state);
}
}  // namespace tessera::gx::fifo
