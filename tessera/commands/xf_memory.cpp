// XF memory loads: position, normal, texture and post-transform matrices, and lights.
#include <bit>

#include "tessera/commands/gx_register_decode.h"
#include "tessera/core/logging.h"
#include "tessera/fifo/command_stream.h"
#include "tessera/gx/gx_state.h"

namespace tessera::gx::fifo {
namespace {
// Writes runs of XF memory words into the matrices and lights of g_gxState. copy_xf_data picks the
// target from the address range, splits the address into an entry and an offset, and hands the
// words to the matrix or light helpers. A run has to stay inside one matrix or light; otherwise it
// is logged and dropped whole.
constexpr Module Log{"tessera::gx::fifo"};

float word_float(const uint8_t* words, uint32_t j, bool byteSwap) {
  return std::bit_cast<float>(read_u32(words + 4 * j, byteSwap));
}

// Words into elements o .. o + n - 1 of a row-major 3x4 matrix.
void copy_matrix_words(Mat3x4& matrix, uint32_t o, const uint8_t* words, uint32_t n, bool byteSwap) {
  // The caller ensures o + n <= 12. With o = 5 and n = 3 the words land in row 1, columns 1 to 3.
  for (uint32_t j = 0; j < n; ++j) matrix.m[(o + j) / 4][(o + j) % 4] = word_float(words, j, byteSwap);
}

// Words 0 to 2 have no lane and are ignored, word 3 is a packed colour, and 4 to 15 are floats.
// The index must stay below 16.
void apply_light_word(Light& light, uint32_t index, const uint8_t* word, bool byteSwap) {
  const float value = std::bit_cast<float>(read_u32(word, byteSwap));
  float* lanes[16] = {nullptr,          nullptr,          nullptr,          nullptr,
                      &light.cosAtt.x,  &light.cosAtt.y,  &light.cosAtt.z,  &light.distAtt.x,
                      &light.distAtt.y, &light.distAtt.z, &light.position.x, &light.position.y,
                      &light.position.z, &light.direction.x, &light.direction.y, &light.direction.z};
  if (index == 3) {
    light.color = rgba8_color(read_u32(word, byteSwap));
  } else if (lanes[index] != nullptr) {
    *lanes[index] = value;
  }
}
}  // namespace

// False means that no range matched the address. A rejected run still returns true, but leaves the
// state unchanged and unmarked.
bool copy_xf_data(uint32_t address, const uint8_t* words, uint32_t n, bool byteSwap) {
  GXState& state = g_gxState;
  if (address < 0x078) {
    // Address 0x01D is 29, so it selects matrix 2, element 5.
    const uint32_t o = address % 12;
    if (o + n > 12) {
      Log.warn("XF: PosMtx copy crosses matrix: offs={}, len={}", o, n);
      return true;
    }
    copy_matrix_words(state.pnMatrices[address / 12].pos, o, words, n, byteSwap);
  } else if (address < 0x0F0) {
    const uint32_t o = (address - 0x078) % 12;
    if (o + n > 12) {
      Log.warn("XF TexMtx copy crosses matrix: offs={}, len={}", o, n);
      return true;
    }
    copy_matrix_words(state.texMatrices[(address - 0x078) / 12], o, words, n, byteSwap);
  } else if (address >= 0x400 && address < 0x45A) {
    const uint32_t local = address & 0xFF;
    const uint32_t o = local % 9;
    if (o + n > 9) {
      Log.warn("XF: NrmMtx copy crosses matrix: offs={}, len={}", o, n);
      return true;
    }
    Mat3x4& nrm = state.pnMatrices[local / 9].nrm;
    // Normal matrices arrive as 3x3, nine words each, so the fourth column is not written. Address
    // 0x40C gives matrix 1, row 1, column 0.
    for (uint32_t j = 0; j < n; ++j) nrm.m[(o + j) / 3][(o + j) % 3] = word_float(words, j, byteSwap);
  } else if (address >= 0x500 && address < 0x5F0) {
    const uint32_t local = address & 0xFF;
    if (local % 12 != 0 || n != 12) {
      Log.warn("XF: PTTexMtx sub-copy unsupported: offs={}, len={}", local % 12, n);
      return true;
    }
    copy_matrix_words(state.postTexMatrices[local / 12], 0, words, n, byteSwap);
  } else if (address >= 0x600 && address < 0x680) {
    // Sixteen words per light: 0x613 is word 3 of light 1, its colour.
    const uint32_t first = address & 15;
    if (first + n > 16) {
      Log.warn("XF: Light copy that crosses across light boundaries unsupported: offs={}, len={}", first, n);
      return true;
    }
    Light& light = state.lights[(address - 0x600) / 16];
    for (uint32_t j = 0; j < n; ++j) apply_light_word(light, first + j, words + 4 * j, byteSwap);
    state.lightsDirty = true;
  } else {
    return false;
  }
  mark_dirty(state);
  return true;
}
}  // namespace tessera::gx::fifo
