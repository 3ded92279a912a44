// The DSP sample accelerator for one voice during one mixing call: decodes ADPCM or PCM samples from ARAM,
// follows the loop and end addresses, and keeps its state in the voice's record.
#pragma once

#include <cstdint>

#include "hle/audio/ax_parameter_block.h"

namespace AxDspHle {
struct Accelerator {
  explicit Accelerator(AXPBWii* record);

  // The next decoded sample (its low 16 bits are the value); 0 once stopped or without a record.
  int ReadSample();
  // The undecoded value at the current address: a nibble, a byte, a 16-bit value, or 0 for read mode 3.
  uint32_t CurrentRawSample() const;
  static uint8_t ReadAram8(uint32_t aramAddr);

  AXPBWii* record;
  uint32_t loopAddress = 0;
  uint32_t endAddress = 0;
  uint32_t currentAddress = 0;
  uint16_t format = 0;
  int16_t gain = 0;
  int16_t yn1 = 0;
  int16_t yn2 = 0;
  uint16_t predictorScale = 0;
  bool stopped = false;
};
}  // namespace AxDspHle
