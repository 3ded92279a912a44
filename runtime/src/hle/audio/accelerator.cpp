// Format word bits: 0-1 raw read (nibble, byte, 16-bit, none), 2-3 path (0 ADPCM, else PCM; 1 holds the
// address), 4-5 PCM shift (1: 0, 2: 16, else 11).
#include "hle/audio/accelerator.h"

#include <immintrin.h>

#include <algorithm>

#include "hle/audio/aram_window.h"

namespace AxDspHle {
namespace {
constexpr uint32_t kAddressMask = 0x3FFFFFFF;
constexpr uint32_t kBit30 = 0x40000000;

int Coefficient(const AXPBWii& record, uint32_t index) { return static_cast<int16_t>(record.words[index]); }

// The sixteen nibbles n of an ADPCM frame, in order, as n·2^(scale + 11) + 1024: the terms of the sum before its
// shift by 11 that do not depend on the history (a multiple of 2^11 passes the shift whole), so only c0·yn1 stays
// on the sample-to-sample chain. At most 8·2^26 + 1024, which fits in 32 bits.
void FrameTerms(const uint8_t* frame, uint32_t scale, int32_t* terms) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame));
  const __m128i low = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low);
  // Even nibbles are the high halves; (n ^ 8) - 8 extends the four bits' sign.
  const __m128i nibbles = _mm_unpacklo_epi8(high, _mm_and_si128(bytes, low));
  const __m128i eight = _mm_set1_epi8(8);
  const __m128i signedNibbles = _mm_sub_epi8(_mm_xor_si128(nibbles, eight), eight);
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(scale + 11));
  const __m256i rounding = _mm256_set1_epi32(1024);
  for (uint32_t half = 0; half < 2; ++half) {
    const __m256i n = _mm256_cvtepi8_epi32(half == 0 ? signedNibbles : _mm_srli_si128(signedNibbles, 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(terms + 8 * half),
                        _mm256_add_epi32(_mm256_sll_epi32(n, shift), rounding));
  }
}

int PcmShift(uint16_t format) {
  switch ((format >> 4) & 3) {
    case 1:
      return 0;
    case 2:
      return 16;
    default:
      return 11;
  }
}
}  // namespace

Accelerator::Accelerator(AXPBWii* pb) : record(pb) {
  if (record == nullptr) return;
  loopAddress = record->Pair(kPBLoopAddress) & kAddressMask;
  endAddress = record->Pair(kPBEndAddress) & kAddressMask;
  currentAddress = record->Pair(kPBCurrentAddress) & ~kBit30;
  format = record->words[kPBFormat];
  gain = static_cast<int16_t>(record->words[kPBGain]);
  yn1 = static_cast<int16_t>(record->words[kPBYn1]);
  yn2 = static_cast<int16_t>(record->words[kPBYn2]);
  predictorScale = record->words[kPBPredictorScale] & 0x7F;
}

uint8_t Accelerator::ReadAram8(uint32_t aramAddr) { return ReadAramByte(aramAddr); }

uint32_t Accelerator::CurrentRawSample() const {
  switch (format & 3) {
    case 0: {
      uint8_t byte = ReadAram8(currentAddress >> 1);
      return (currentAddress & 1) ? byte & 0xF : byte >> 4;
    }
    case 1:
      return ReadAram8(currentAddress);
    case 2:
      return (uint32_t{ReadAram8(currentAddress * 2)} << 8) | ReadAram8(currentAddress * 2 + 1);
    default:
      return 0;
  }
}

int Accelerator::ReadSample() {
  if (record == nullptr || stopped) return 0;
  const int y = Step();
  Store();
  return y;
}

void Accelerator::ReadSamples(int16_t* samples, uint32_t count) {
  if (record == nullptr) {
    std::fill_n(samples, count, 0);
    return;
  }
  const bool nibbleAdpcm = (format & 0xF) == 0;
  uint32_t k = 0;
  while (k < count && !stopped) {
    const uint32_t run = nibbleAdpcm ? DecodeAdpcmRun(samples + k, count - k) : 0;
    if (run != 0) {
      k += run;
    } else {
      samples[k++] = static_cast<int16_t>(Step());
    }
  }
  std::fill(samples + k, samples + count, 0);
  if (k != 0) Store();
}

uint32_t Accelerator::DecodeAdpcmRun(int16_t* samples, uint32_t count) {
  // Within a frame only the end sample and the last nibble can meet an end rule; the last nibble then reads the
  // next frame's header. The run stops before the end sample, and before a last nibble that meets a loop rule or
  // whose header would pass the top of the address range: those go through Step.
  const uint32_t current = currentAddress & kAddressMask;
  uint32_t run = std::min(16 - (current & 0xF), count);
  if (endAddress >= current && endAddress - current < run) run = endAddress - current;
  const uint32_t last = current + run - 1;
  bool throughHeader = run != 0 && (last & 0xF) == 0xF;
  if (throughHeader) {
    const bool loops = ((endAddress & 0xF) == 0 && last + 1 == endAddress) ||
                       ((endAddress & 0xF) == 1 && last == ((endAddress - 2) & kAddressMask));
    if (loops || last + 3 > kAddressMask) {
      --run;
      throughHeader = false;
    }
  }
  if (run == 0) return 0;
  // The run lies in one 8-byte frame, so in one page with the frame's first byte.
  const uint8_t* bytes = HostByte(currentAddress >> 1);
  if (bytes == nullptr) return 0;
  int32_t terms[16];
  FrameTerms(bytes - ((current & 0xF) >> 1), predictorScale & 0xF, terms);
  const uint32_t predictor = (predictorScale >> 4) & 7;
  const int64_t c0 = Coefficient(*record, kPBCoefficients + 2 * predictor);
  const int64_t c1 = Coefficient(*record, kPBCoefficients + 2 * predictor + 1);
  int64_t y1 = yn1;
  int64_t y2 = yn2;
  for (uint32_t i = 0; i < run; ++i) {
    const int64_t rest = terms[(current & 0xF) + i] + c1 * y2;
    // Both limits test the unlimited value, so the two selections do not wait for each other.
    const int64_t unlimited = (c0 * y1 + rest) >> 11;
    int64_t y = unlimited > 32767 ? 32767 : unlimited;
    y = unlimited < -32767 ? -32767 : y;
    y2 = y1;
    y1 = y;
    samples[i] = static_cast<int16_t>(y);
  }
  yn1 = static_cast<int16_t>(y1);
  yn2 = static_cast<int16_t>(y2);
  currentAddress += run;
  if (throughHeader) {
    predictorScale = ReadAram8(currentAddress >> 1) & 0x7F;
    currentAddress += 2;
  }
  return run;
}

int Accelerator::Step() {
  uint32_t raw = CurrentRawSample();
  uint32_t predictor = (predictorScale >> 4) & 7;
  int64_t c0 = Coefficient(*record, kPBCoefficients + 2 * predictor);
  int64_t c1 = Coefficient(*record, kPBCoefficients + 2 * predictor + 1);
  // Sums are taken in 64 bits: three legal 32-bit products can exceed 32 bits.
  int y = 0;
  uint32_t step = 1;
  uint32_t next = 0;
  uint32_t path = (format >> 2) & 3;
  if (path != 0) {
    int64_t x = static_cast<int16_t>(raw);
    int shift = PcmShift(format);
    int64_t sum = ((x * gain) >> shift) + ((c0 * yn1) >> shift) + ((c1 * yn2) >> shift);
    y = static_cast<int16_t>(static_cast<uint16_t>(sum));
    yn2 = yn1;
    yn1 = static_cast<int16_t>(y);
    next = path == 1 ? currentAddress : currentAddress + 1;
  } else {
    int64_t n = raw >= 8 ? static_cast<int64_t>(raw) - 16 : raw;
    int64_t sum = n * (int64_t{1} << (predictorScale & 0xF)) + ((c0 * yn1 + c1 * yn2 + 1024) >> 11);
    y = static_cast<int>(std::clamp<int64_t>(sum, -32767, 32767));
    yn2 = yn1;
    yn1 = static_cast<int16_t>(y);
    // Addresses are compared under the 30-bit mask of the loop and end addresses, on both sides.
    uint32_t old = currentAddress & kAddressMask;
    currentAddress += 1;
    uint32_t current = currentAddress & kAddressMask;
    if ((endAddress & 0xF) == 0 && current == endAddress) {
      next = loopAddress + 1;
    } else if ((endAddress & 0xF) == 1 && old == ((endAddress - 2) & kAddressMask)) {
      next = loopAddress;
    } else if ((current & 0xF) == 0) {
      predictorScale = ReadAram8(currentAddress >> 1) & 0x7F;
      currentAddress += 2;
      step = 3;
      next = currentAddress;
    } else {
      next = currentAddress;
    }
  }
  if ((next & kAddressMask) == ((endAddress + step) & kAddressMask)) {
    next = loopAddress;
    stopped = true;
    if (record->words[kPBLooping] != 0) {
      predictorScale = record->words[kPBLoopPredictorScale] & 0x7F;
      if (record->words[kPBStream] != 1) {
        yn1 = static_cast<int16_t>(record->words[kPBLoopYn1]);
        yn2 = static_cast<int16_t>(record->words[kPBLoopYn2]);
      }
      stopped = false;
    } else {
      record->words[kPBRunning] = 0;
    }
  }
  currentAddress = next & ~kBit30;
  return y;
}

const uint8_t* Accelerator::HostByte(uint32_t aramAddr) {
  constexpr uint32_t kPageMask = 0xFFF;
  if (pageHost == nullptr || (aramAddr & ~kPageMask) != pageBase) {
    const uint8_t* host = AramPageBytes(aramAddr);
    if (host == nullptr) return nullptr;
    pageBase = aramAddr & ~kPageMask;
    pageHost = host - (aramAddr & kPageMask);
  }
  return pageHost + (aramAddr & kPageMask);
}

void Accelerator::Store() {
  record->SetPair(kPBCurrentAddress, currentAddress);
  record->words[kPBYn1] = static_cast<uint16_t>(yn1);
  record->words[kPBYn2] = static_cast<uint16_t>(yn2);
  record->words[kPBPredictorScale] = predictorScale;
}
}  // namespace AxDspHle
