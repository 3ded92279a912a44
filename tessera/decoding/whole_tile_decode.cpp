// Whole-tile texel decoding in AVX2 lanes: byte shuffles for the layouts, shifts and masks for the widenings.
#include "tessera/decoding/whole_tile_decode.h"

#include <immintrin.h>

#include <cstring>

#include "tessera/decoding/gx_texel.h"

namespace tessera::gfx::whole_tile {
namespace {
__m128i load64(const uint8_t* bytes) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)); }
__m256i load256(const uint8_t* bytes) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)); }
void store64(uint8_t* out, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v); }
void store128(uint8_t* out, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v); }
void store256(uint8_t* out, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v); }

// The four rows of a 4 x 4 tile of RGBA8 texels held as texels 0-7 and 8-15.
void store_4x4_rgba8(uint8_t* out, size_t rowStride, __m256i first, __m256i second) {
  store128(out, _mm256_castsi256_si128(first));
  store128(out + rowStride, _mm256_extracti128_si256(first, 1));
  store128(out + 2 * rowStride, _mm256_castsi256_si128(second));
  store128(out + 3 * rowStride, _mm256_extracti128_si256(second, 1));
}

// The 16 big-endian words of a 4 x 4 tile of 16-bit texels, as host words.
__m256i load_be16_tile(const uint8_t* tile) {
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7,
                                        6, 9, 8, 11, 10, 13, 12, 15, 14);
  return _mm256_shuffle_epi8(load256(tile), swap);
}

// A 4 x 4 tile of RGBA8 texels from 16-bit lanes of R | G << 8 and B | A << 8 (texels in lane order): per 128-bit
// lane the low words interleave to texels 0-3 (8-11) and the high words to texels 4-7 (12-15).
void store_4x4_interleaved(uint8_t* out, size_t rowStride, __m256i rg, __m256i ba) {
  const __m256i low = _mm256_unpacklo_epi16(rg, ba);
  const __m256i high = _mm256_unpackhi_epi16(rg, ba);
  store128(out, _mm256_castsi256_si128(low));
  store128(out + rowStride, _mm256_castsi256_si128(high));
  store128(out + 2 * rowStride, _mm256_extracti128_si256(low, 1));
  store128(out + 3 * rowStride, _mm256_extracti128_si256(high, 1));
}

// Field widenings on 16-bit lanes.
__m256i field(__m256i v, int shift, int mask) {
  return _mm256_and_si256(_mm256_srli_epi16(v, shift), _mm256_set1_epi16(static_cast<short>(mask)));
}
__m256i expand5(__m256i f) { return _mm256_or_si256(_mm256_slli_epi16(f, 3), _mm256_srli_epi16(f, 2)); }
__m256i expand6(__m256i f) { return _mm256_or_si256(_mm256_slli_epi16(f, 2), _mm256_srli_epi16(f, 4)); }
__m256i expand4(__m256i f) { return _mm256_or_si256(_mm256_slli_epi16(f, 4), f); }
__m256i expand3(__m256i f) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(f, 5), _mm256_slli_epi16(f, 2)), _mm256_srli_epi16(f, 1));
}
// Two 8-bit values a 16-bit lane: `low` | `high` << 8.
__m256i pair(__m256i low, __m256i high) { return _mm256_or_si256(low, _mm256_slli_epi16(high, 8)); }

// Nibbles of `bytes` (8 bytes), high one first, as 16 bytes of values 0-15.
__m128i nibbles(__m128i bytes) {
  const __m128i low = _mm_set1_epi8(0x0F);
  return _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), low), _mm_and_si128(bytes, low));
}
__m128i expand4_bytes(__m128i nibbleValues) { return _mm_or_si128(_mm_slli_epi16(nibbleValues, 4), nibbleValues); }

// Eight intensity bytes (the low 8 of `bytes`) as eight grey RGBA8 texels with alpha equal to the intensity.
__m256i grey_texels(__m128i bytes) {
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6,
                                          6, 6, 6, 7, 7, 7, 7);
  return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(bytes), spread);
}
// For each byte of four 2-bit indices, the byte shuffle that picks their colours out of the four held in a vector.
struct IndexShuffles {
  alignas(16) uint8_t bytes[256][16];
};
constexpr IndexShuffles make_index_shuffles() {
  IndexShuffles table{};
  for (uint32_t indices = 0; indices < 256; ++indices) {
    for (uint32_t x = 0; x < 4; ++x) {
      const uint32_t colour = (indices >> (6 - 2 * x)) & 3;
      for (uint32_t channel = 0; channel < 4; ++channel) {
        table.bytes[indices][4 * x + channel] = static_cast<uint8_t>(4 * colour + channel);
      }
    }
  }
  return table;
}
constexpr IndexShuffles kIndexShuffles = make_index_shuffles();
}  // namespace

void decode_i4(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  for (uint32_t y = 0; y < 8; y += 2) {
    const __m128i values = expand4_bytes(nibbles(load64(tile + 4 * y)));
    store256(out + y * rowStride, grey_texels(values));
    store256(out + (y + 1) * rowStride, grey_texels(_mm_srli_si128(values, 8)));
  }
}

void decode_i8(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  for (uint32_t y = 0; y < 4; ++y) store256(out + y * rowStride, grey_texels(load64(tile + 8 * y)));
}

void decode_ia4(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7, 8, 8, 8, 9, 10, 10, 10, 11,
                                          12, 12, 12, 13, 14, 14, 14, 15);
  const __m128i low = _mm_set1_epi8(0x0F);
  for (uint32_t y = 0; y < 4; ++y) {
    const __m128i bytes = load64(tile + 8 * y);
    const __m128i intensity = expand4_bytes(_mm_and_si128(bytes, low));
    const __m128i alpha = expand4_bytes(_mm_and_si128(_mm_srli_epi16(bytes, 4), low));
    const __m128i pairs = _mm_unpacklo_epi8(intensity, alpha);
    store256(out + y * rowStride, _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(pairs), spread));
  }
}

void decode_ia8(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  // Each texel is the bytes alpha, intensity; the texel is intensity three times, then alpha.
  const __m256i spread = _mm256_setr_epi8(1, 1, 1, 0, 3, 3, 3, 2, 5, 5, 5, 4, 7, 7, 7, 6, 9, 9, 9, 8, 11, 11, 11, 10,
                                          13, 13, 13, 12, 15, 15, 15, 14);
  // Each lane takes four texels of the 16 bytes broadcast to both lanes.
  const __m256i bytes = load256(tile);
  const __m256i firstTexels = _mm256_shuffle_epi8(_mm256_permute2x128_si256(bytes, bytes, 0x00), spread);
  const __m256i secondTexels = _mm256_shuffle_epi8(_mm256_permute2x128_si256(bytes, bytes, 0x11), spread);
  store_4x4_rgba8(out, rowStride, firstTexels, secondTexels);
}

void decode_rgb565(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  const __m256i v = load_be16_tile(tile);
  const __m256i rg = pair(expand5(field(v, 11, 0x1F)), expand6(field(v, 5, 0x3F)));
  const __m256i ba = pair(expand5(field(v, 0, 0x1F)), _mm256_set1_epi16(0xFF));
  store_4x4_interleaved(out, rowStride, rg, ba);
}

void decode_rgb5a3(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  const __m256i v = load_be16_tile(tile);
  const __m256i opaqueRg = pair(expand5(field(v, 10, 0x1F)), expand5(field(v, 5, 0x1F)));
  const __m256i opaqueBa = pair(expand5(field(v, 0, 0x1F)), _mm256_set1_epi16(0xFF));
  const __m256i translucentRg = pair(expand4(field(v, 8, 0xF)), expand4(field(v, 4, 0xF)));
  const __m256i translucentBa = pair(expand4(field(v, 0, 0xF)), expand3(field(v, 12, 0x7)));
  const __m256i topBit = _mm256_srai_epi16(v, 15);
  store_4x4_interleaved(out, rowStride, _mm256_blendv_epi8(translucentRg, opaqueRg, topBit),
                        _mm256_blendv_epi8(translucentBa, opaqueBa, topBit));
}

void decode_rgba8(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  // (A, R) words then (G, B) words: interleaved they are A, R, G, B a texel, rotated to R, G, B, A.
  const __m256i rotate = _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12, 1, 2, 3, 0, 5, 6, 7,
                                          4, 9, 10, 11, 8, 13, 14, 15, 12);
  const __m256i ar = load256(tile);
  const __m256i gb = load256(tile + 32);
  // Per 128-bit lane: unpacklo gives texels 0-3 (lane 0) and 8-11 (lane 1), unpackhi 4-7 and 12-15.
  const __m256i low = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(ar, gb), rotate);
  const __m256i high = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(ar, gb), rotate);
  store128(out, _mm256_castsi256_si128(low));
  store128(out + rowStride, _mm256_castsi256_si128(high));
  store128(out + 2 * rowStride, _mm256_extracti128_si256(low, 1));
  store128(out + 3 * rowStride, _mm256_extracti128_si256(high, 1));
}

void decode_c4(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  for (uint32_t y = 0; y < 8; y += 2) {
    const __m128i values = nibbles(load64(tile + 4 * y));
    store128(out + y * rowStride, _mm_cvtepu8_epi16(values));
    store128(out + (y + 1) * rowStride, _mm_cvtepu8_epi16(_mm_srli_si128(values, 8)));
  }
}

void decode_c8(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  for (uint32_t y = 0; y < 4; ++y) store128(out + y * rowStride, _mm_cvtepu8_epi16(load64(tile + 8 * y)));
}

void decode_c14x2(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  const __m256i indices = _mm256_and_si256(load_be16_tile(tile), _mm256_set1_epi16(0x3FFF));
  const __m128i first = _mm256_castsi256_si128(indices);
  const __m128i second = _mm256_extracti128_si256(indices, 1);
  store64(out, first);
  store64(out + rowStride, _mm_srli_si128(first, 8));
  store64(out + 2 * rowStride, second);
  store64(out + 3 * rowStride, _mm_srli_si128(second, 8));
}

void decode_cmpr_block(const uint8_t* block, uint8_t* out, size_t rowStride) {
  // The two colours as 16-bit channels, then the other two blended from them: colour 0 above colour 1 as words
  // gives 5:3 and 3:5 blends, otherwise their average and a transparent average.
  const uint16_t word0 = load_be16(block);
  const uint16_t word1 = load_be16(block + 2);
  const __m128i ends = _mm_cvtepu8_epi16(_mm_setr_epi32(static_cast<int>(texel_rgb565(word0)),
                                                        static_cast<int>(texel_rgb565(word1)), 0, 0));
  const __m128i first = _mm_shuffle_epi32(ends, 0x44);
  const __m128i second = _mm_shuffle_epi32(ends, 0xEE);
  const __m128i blends = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(first, _mm_setr_epi16(5, 5, 5, 5, 3, 3, 3, 3)),
                                                      _mm_mullo_epi16(second, _mm_setr_epi16(3, 3, 3, 3, 5, 5, 5, 5))),
                                        3);
  const __m128i averages = _mm_and_si128(_mm_srli_epi16(_mm_add_epi16(first, second), 1),
                                         _mm_setr_epi16(-1, -1, -1, -1, -1, -1, -1, 0));
  // Chosen by a mask rather than a branch, which mispredicts from block to block.
  const __m128i fourColours = _mm_set1_epi16(static_cast<short>(word0 > word1 ? -1 : 0));
  const __m128i middle = _mm_blendv_epi8(averages, blends, fourColours);
  const __m128i palette = _mm_packus_epi16(ends, middle);
  for (uint32_t y = 0; y < 4; ++y) {
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kIndexShuffles.bytes[block[4 + y]]));
    store128(out + y * rowStride, _mm_shuffle_epi8(palette, shuffle));
  }
}
}  // namespace tessera::gfx::whole_tile
