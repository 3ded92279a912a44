// Building and checking the bridge's payloads.
#include "hle/netplay/bridge_frames.h"

#include <algorithm>
#include <stdexcept>

#include "hle/netplay/byte_order.h"
#include "hle/netplay/motion_codec.h"

namespace Quenbrisk::Netplay {
namespace {
// Builds the input payload for the launcher and checks the shape of what comes back. A frame
// header goes through CheckedPayloadLength, and an agreed reply is then cut into its two encoded
// batches by SplitAgreedReply. Lengths are tested before any bytes are copied, and the batches are
// left for the motion codec to decode.
constexpr size_t kInputHeaderBytes = 11;   // "I", two modes, the 8-byte hash
constexpr size_t kAgreedHeaderBytes = 5;   // "P" and the first batch's length
}  // namespace

size_t CheckedPayloadLength(const uint8_t (&header)[kFrameHeaderBytes]) {
  const uint64_t length = BigEndian::Load(header, kFrameHeaderBytes);
  if (length == 0 || length > kMaxBridgePayloadBytes) throw std::runtime_error("Invalid online bridge response size");
  return static_cast<size_t>(length);
}

std::string LauncherFailureMessage(const std::vector<uint8_t>& payload) {
  std::string message = "Online session: ";
  for (size_t i = 1; i < payload.size(); ++i) {
    // The bytes are unsigned, so values from 0x80 up are kept and only 0x00 to 0x1F and 0x7F are
    // dropped. A payload with nothing after its tag gives the bare prefix.
    if (payload[i] >= 0x20 && payload[i] != 0x7F) message.push_back(static_cast<char>(payload[i]));
  }
  return message;
}

std::vector<uint8_t> EncodeInputFrame(const MotionBatch& batch, const std::array<uint8_t, 2>& motionPlusModes,
                                      uint64_t previousSolverHash) {
  const std::vector<uint8_t> encoded = EncodeMotionBatch(batch);
  std::vector<uint8_t> frame(kInputHeaderBytes + encoded.size());
  frame[0] = 'I';
  frame[1] = motionPlusModes[0];
  frame[2] = motionPlusModes[1];
  // The hash fills bytes 3 to 10, so the batch starts at offset 11, which is kInputHeaderBytes.
  BigEndian::Store(frame.data() + 3, previousSolverHash, 8);
  std::copy(encoded.begin(), encoded.end(), frame.begin() + kInputHeaderBytes);
  return frame;
}

std::array<std::vector<uint8_t>, 2> SplitAgreedReply(const std::vector<uint8_t>& reply) {
  if (reply.size() < kAgreedHeaderBytes || reply[0] != 'P') throw std::runtime_error("Invalid agreed input response");
  const uint64_t firstBytes = BigEndian::Load(reply.data() + 1, 4);
  // The size test above keeps this subtraction from wrapping. In a reply of 105 bytes the first
  // batch may take at most 100; whatever follows it, even nothing, becomes the second.
  if (firstBytes > kMaxBatchBytes || firstBytes > reply.size() - kAgreedHeaderBytes) {
    throw std::runtime_error("Invalid agreed input lengths");
  }
  const auto split = reply.begin() + static_cast<std::ptrdiff_t>(kAgreedHeaderBytes + firstBytes);
  return {std::vector<uint8_t>(reply.begin() + kAgreedHeaderBytes, split), std::vector<uint8_t>(split, reply.end())};
}
}  // namespace Quenbrisk::Netplay
