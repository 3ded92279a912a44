// Fuzz target: a launcher reply as the bridge client reads it: the frame header, an "E" text, a "P" reply's two
// batches.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "hle/netplay/bridge_frames.h"
#include "hle/netplay/motion_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace Netplay = Quenbrisk::Netplay;
  if (size >= Netplay::kFrameHeaderBytes) {
    const uint8_t header[Netplay::kFrameHeaderBytes] = {data[0], data[1], data[2], data[3]};
    try {
      if (Netplay::CheckedPayloadLength(header) > Netplay::kMaxBridgePayloadBytes) __builtin_trap();
    } catch (const std::runtime_error&) {
    }
  }
  const std::vector<uint8_t> reply(data, data + size);
  for (char c : Netplay::LauncherFailureMessage(reply)) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
  }
  try {
    for (const std::vector<uint8_t>& batch : Netplay::SplitAgreedReply(reply)) {
      if (batch.size() > size) __builtin_trap();
      try {
        Netplay::DecodeMotionBatch(batch);
      } catch (const std::invalid_argument&) {
      }
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
