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
  // The next `count` samples, as `count` calls of ReadSample give them; the record is written once at the end.
  void ReadSamples(int16_t* samples, uint32_t count);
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

 private:
  // One sample: decodes, advances and handles the end, keeping the position and history here.
  int Step();
  // Decodes up to `count` ADPCM samples of the current frame straight from the host bytes, through the next
  // frame's header when no end rule applies; returns how many (0 when the next sample needs Step).
  uint32_t DecodeAdpcmRun(int16_t* samples, uint32_t count);
  // Writes the position, history and predictor and scale into the record.
  void Store();
  // The host byte at ARAM byte `aramAddr` through the page last looked up (a list's mix never sees the ARAM views
  // change); null when no view holds it.
  const uint8_t* HostByte(uint32_t aramAddr);

  uint32_t pageBase = 0;
  const uint8_t* pageHost = nullptr;
};
}  // namespace AxDspHle
