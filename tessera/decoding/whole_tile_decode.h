// Whole tiles of the GX texture formats decoded in AVX2 lanes (the build targets x86-64-v3). Each writes a tile's
// rows `rowStride` bytes apart, with the same texels as the per-texel decoders. Defined here so that they inline
// into the tile loops and their lane constants are set up once a texture rather than once a tile.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace tessera::gfx::whole_tile {
// Lane helpers: byte shuffles for the layouts, shifts and masks for the widenings.
inline __m128i load64(const uint8_t* bytes) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)); }
inline __m256i load256(const uint8_t* bytes) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)); }
inline void store64(uint8_t* out, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v); }
inline void store128(uint8_t* out, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v); }
inline void store256(uint8_t* out, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v); }

// The four rows of a 4 x 4 tile of RGBA8 texels held as texels 0-7 and 8-15.
inline void store_4x4_rgba8(uint8_t* out, size_t rowStride, __m256i first, __m256i second) {
  store128(out, _mm256_castsi256_si128(first));
  store128(out + rowStride, _mm256_extracti128_si256(first, 1));
  store128(out + 2 * rowStride, _mm256_castsi256_si128(second));
  store128(out + 3 * rowStride, _mm256_extracti128_si256(second, 1));
}

// The 16 big-endian words of a 4 x 4 tile of 16-bit texels, as host words.
inline __m256i load_be16_tile(const uint8_t* tile) {
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7,
                                        6, 9, 8, 11, 10, 13, 12, 15, 14);
  return _mm256_shuffle_epi8(load256(tile), swap);
}

// A 4 x 4 tile of RGBA8 texels from 16-bit lanes of R | G << 8 and B | A << 8 (texels in lane order): per 128-bit
// lane the low words interleave to texels 0-3 (8-11) and the high words to texels 4-7 (12-15).
inline void store_4x4_interleaved(uint8_t* out, size_t rowStride, __m256i rg, __m256i ba) {
  const __m256i low = _mm256_unpacklo_epi16(rg, ba);
  const __m256i high = _mm256_unpackhi_epi16(rg, ba);
  store128(out, _mm256_castsi256_si128(low));
  store128(out + rowStride, _mm256_castsi256_si128(high));
  store128(out + 2 * rowStride, _mm256_extracti128_si256(low, 1));
  store128(out + 3 * rowStride, _mm256_extracti128_si256(high, 1));
}

// Field widenings on 16-bit lanes.
inline __m256i field(__m256i v, int shift, int mask) {
  return _mm256_and_si256(_mm256_srli_epi16(v, shift), _mm256_set1_epi16(static_cast<short>(mask)));
}
inline __m256i expand5(__m256i f) { return _mm256_or_si256(_mm256_slli_epi16(f, 3), _mm256_srli_epi16(f, 2)); }
inline __m256i expand6(__m256i f) { return _mm256_or_si256(_mm256_slli_epi16(f, 2), _mm256_srli_epi16(f, 4)); }
inline __m256i expand4(__m256i f) { return _mm256_or_si256(_mm256_slli_epi16(f, 4), f); }
inline __m256i expand3(__m256i f) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(f, 5), _mm256_slli_epi16(f, 2)), _mm256_srli_epi16(f, 1));
}
// Two 8-bit values a 16-bit lane: `low` | `high` << 8.
inline __m256i pair(__m256i low, __m256i high) { return _mm256_or_si256(low, _mm256_slli_epi16(high, 8)); }

// Nibbles of `bytes` (8 bytes), high one first, as 16 bytes of values 0-15.
inline __m128i nibbles(__m128i bytes) {
  const __m128i low = _mm_set1_epi8(0x0F);
  return _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), low), _mm_and_si128(bytes, low));
}
inline __m128i expand4_bytes(__m128i nibbleValues) {
  return _mm_or_si128(_mm_slli_epi16(nibbleValues, 4), nibbleValues);
}

// Eight intensity bytes (the low 8 of `bytes`) as eight grey RGBA8 texels with alpha equal to the intensity.
inline __m256i grey_texels(__m128i bytes) {
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6,
                                          6, 6, 6, 7, 7, 7, 7);
  return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(bytes), spread);
}

inline void decode_i4(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  for (uint32_t y = 0; y < 8; y += 2) {
    const __m128i values = expand4_bytes(nibbles(load64(tile + 4 * y)));
    store256(out + y * rowStride, grey_texels(values));
    store256(out + (y + 1) * rowStride, grey_texels(_mm_srli_si128(values, 8)));
  }
}

inline void decode_i8(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  for (uint32_t y = 0; y < 4; ++y) store256(out + y * rowStride, grey_texels(load64(tile + 8 * y)));
}

inline void decode_ia4(const uint8_t* tile, uint8_t* out, size_t rowStride) {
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

inline void decode_ia8(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  // Each texel is the bytes alpha, intensity; the texel is intensity three times, then alpha.
  const __m256i spread = _mm256_setr_epi8(1, 1, 1, 0, 3, 3, 3, 2, 5, 5, 5, 4, 7, 7, 7, 6, 9, 9, 9, 8, 11, 11, 11, 10,
                                          13, 13, 13, 12, 15, 15, 15, 14);
  // Each lane takes four texels of the 16 bytes broadcast to both lanes.
  const __m256i bytes = load256(tile);
  const __m256i firstTexels = _mm256_shuffle_epi8(_mm256_permute2x128_si256(bytes, bytes, 0x00), spread);
  const __m256i secondTexels = _mm256_shuffle_epi8(_mm256_permute2x128_si256(bytes, bytes, 0x11), spread);
  store_4x4_rgba8(out, rowStride, firstTexels, secondTexels);
}

inline void decode_rgb565(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  const __m256i v = load_be16_tile(tile);
  const __m256i rg = pair(expand5(field(v, 11, 0x1F)), expand6(field(v, 5, 0x3F)));
  const __m256i ba = pair(expand5(field(v, 0, 0x1F)), _mm256_set1_epi16(0xFF));
  store_4x4_interleaved(out, rowStride, rg, ba);
}

inline void decode_rgb5a3(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  const __m256i v = load_be16_tile(tile);
  const __m256i opaqueRg = pair(expand5(field(v, 10, 0x1F)), expand5(field(v, 5, 0x1F)));
  const __m256i opaqueBa = pair(expand5(field(v, 0, 0x1F)), _mm256_set1_epi16(0xFF));
  const __m256i translucentRg = pair(expand4(field(v, 8, 0xF)), expand4(field(v, 4, 0xF)));
  const __m256i translucentBa = pair(expand4(field(v, 0, 0xF)), expand3(field(v, 12, 0x7)));
  const __m256i topBit = _mm256_srai_epi16(v, 15);
  store_4x4_interleaved(out, rowStride, _mm256_blendv_epi8(translucentRg, opaqueRg, topBit),
                        _mm256_blendv_epi8(translucentBa, opaqueBa, topBit));
}

inline void decode_rgba8(const uint8_t* tile, uint8_t* out, size_t rowStride) {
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

inline void decode_c4(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  for (uint32_t y = 0; y < 8; y += 2) {
    const __m128i values = nibbles(load64(tile + 4 * y));
    store128(out + y * rowStride, _mm_cvtepu8_epi16(values));
    store128(out + (y + 1) * rowStride, _mm_cvtepu8_epi16(_mm_srli_si128(values, 8)));
  }
}

inline void decode_c8(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  for (uint32_t y = 0; y < 4; ++y) store128(out + y * rowStride, _mm_cvtepu8_epi16(load64(tile + 8 * y)));
}

inline void decode_c14x2(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  const __m256i indices = _mm256_and_si256(load_be16_tile(tile), _mm256_set1_epi16(0x3FFF));
  const __m128i first = _mm256_castsi256_si128(indices);
  const __m128i second = _mm256_extracti128_si256(indices, 1);
  store64(out, first);
  store64(out + rowStride, _mm_srli_si128(first, 8));
  store64(out + 2 * rowStride, second);
  store64(out + 3 * rowStride, _mm_srli_si128(second, 8));
}

// Four 4 x 4 sub-blocks, each two big-endian RGB565 colours, then four bytes of 2-bit indices (the first in the
// top bits).
inline void decode_cmpr(const uint8_t* tile, uint8_t* out, size_t rowStride) {
  // Sub-blocks top-left, top-right in the low 128-bit lane, bottom-left, bottom-right in the high one.
  const __m256i bytes = load256(tile);
  // Each sub-block's colour 0 (then colour 1) as a host word in the four 16-bit channels of its palette entry.
  const __m256i word0 = _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(1, 0, 1, 0, 1, 0, 1, 0, 9, 8, 9, 8, 9, 8, 9, 8,
                                                                    1, 0, 1, 0, 1, 0, 1, 0, 9, 8, 9, 8, 9, 8, 9, 8));
  const __m256i word1 = _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(3, 2, 3, 2, 3, 2, 3, 2, 11, 10, 11, 10, 11, 10,
                                                                    11, 10, 3, 2, 3, 2, 3, 2, 3, 2, 11, 10, 11, 10,
                                                                    11, 10, 11, 10));
  // RGB565 widened per channel: the field moved to the top of the word, then (f << 11) * 264 >> 16 is
  // f << 3 | f >> 2 and (f << 10) * 260 >> 16 is f << 2 | f >> 4.
  const auto widen = [](__m256i word) {
    const __m256i top = _mm256_and_si256(_mm256_mullo_epi16(word, _mm256_setr_epi16(1, 32, 2048, 0, 1, 32, 2048, 0,
                                                                                    1, 32, 2048, 0, 1, 32, 2048, 0)),
                                         _mm256_setr_epi16(-2048, -1024, -2048, 0, -2048, -1024, -2048, 0, -2048,
                                                           -1024, -2048, 0, -2048, -1024, -2048, 0));
    const __m256i channels = _mm256_mulhi_epu16(
        top, _mm256_setr_epi16(264, 260, 264, 0, 264, 260, 264, 0, 264, 260, 264, 0, 264, 260, 264, 0));
    return _mm256_or_si256(channels, _mm256_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255));
  };
  const __m256i colour0 = widen(word0);
  const __m256i colour1 = widen(word1);
  const auto blend = [&](short weight0, short weight1) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(colour0, _mm256_set1_epi16(weight0)),
                                              _mm256_mullo_epi16(colour1, _mm256_set1_epi16(weight1))),
                             3);
  };
  const __m256i average = _mm256_srli_epi16(_mm256_add_epi16(colour0, colour1), 1);
  const __m256i transparent = _mm256_and_si256(average, _mm256_set1_epi64x(0x0000FFFFFFFFFFFF));
  // Colour 0 not above colour 1 as unsigned words: three colours and a transparent one.
  const __m256i threeColours = _mm256_cmpeq_epi16(_mm256_max_epu16(word0, word1), word1);
  const __m256i colour2 = _mm256_blendv_epi8(blend(5, 3), average, threeColours);
  const __m256i colour3 = _mm256_blendv_epi8(blend(3, 5), transparent, threeColours);
  // Per lane, entries 0 and 1 of the left then the right sub-block; then entries 2 and 3.
  const __m256i low = _mm256_packus_epi16(colour0, colour1);
  const __m256i high = _mm256_packus_epi16(colour2, colour3);
  // Each half of the tile looks texels up in the left sub-block's four colours, then the right one's.
  const __m256i byEntry = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256i palettes[2] = {_mm256_permutevar8x32_epi32(_mm256_permute2x128_si256(low, high, 0x20), byEntry),
                               _mm256_permutevar8x32_epi32(_mm256_permute2x128_si256(low, high, 0x31), byEntry)};
  // Texel x of a row keeps the two bits of its index in each row byte; the right sub-block's colours are 4 on.
  const __m256i indexBits = _mm256_setr_epi32(
      static_cast<int>(0xC0C0C0C0u), 0x30303030, 0x0C0C0C0C, 0x03030303, static_cast<int>(0xC0C0C0C0u),
      0x30303030, 0x0C0C0C0C, 0x03030303);
  const __m256i rightSide = _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4);
  const __m256i indexDwords[2] = {_mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3), _mm256_setr_epi32(5, 5, 5, 5, 7, 7, 7, 7)};
  for (uint32_t half = 0; half < 2; ++half) {
    // The four row bytes of the left sub-block in lanes 0-3, of the right one in lanes 4-7 (row 0 lowest).
    const __m256i rowBytes = _mm256_and_si256(_mm256_permutevar8x32_epi32(bytes, indexDwords[half]), indexBits);
    for (uint32_t y = 0; y < 4; ++y) {
      // The bit above the index is another texel's, masked off; the lookup reads only the low three bits.
      const __m256i shift = _mm256_add_epi32(_mm256_setr_epi32(6, 4, 2, 0, 6, 4, 2, 0), _mm256_set1_epi32(8 * y));
      const __m256i entries = _mm256_or_si256(_mm256_srlv_epi32(rowBytes, shift), rightSide);
      store256(out + (4 * half + y) * rowStride, _mm256_permutevar8x32_epi32(palettes[half], entries));
    }
  }
}
}  // namespace tessera::gfx::whole_tile
