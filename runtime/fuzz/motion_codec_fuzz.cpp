// Fuzz target: the motion batch and solver report decoders; whatever decodes must encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "hle/netplay/motion_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  try {
    if (Quenbrisk::Netplay::EncodeMotionBatch(Quenbrisk::Netplay::DecodeMotionBatch(bytes)) != bytes) __builtin_trap();
  } catch (const std::invalid_argument&) {
  }
  try {
    const auto report = Quenbrisk::Netplay::DecodeMotionPlusReport(bytes);
    if (Quenbrisk::Netplay::EncodeMotionPlusReport(report) != bytes) __builtin_trap();
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
