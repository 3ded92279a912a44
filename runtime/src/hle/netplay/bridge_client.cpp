// Bridge frames (a 32-bit big-endian length, then the payload) and the client's side of each exchange.
#include "hle/netplay/bridge_client.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

#include "hle/netplay/bridge_frames.h"
#include "hle/netplay/byte_order.h"
#include "hle/netplay/lockstep_queue.h"
#include "hle/netplay/motion_codec.h"
#include "hle/os/guest_clock.h"

namespace Quenbrisk::Netplay {
namespace {
// Runs the client's side of an input exchange over a loopback stream. Connect sends the secret and
// waits for a one-byte answer; after that, Exchange and ShareMotionPlusReport each send one frame
// and block for one reply, so calls must not overlap. Exchange stores each captured batch in
// captures_ and, once the input delay has passed, checks the oldest against the agreed reply.
// Stream failures and unexpected replies are thrown as exceptions.
constexpr char kDisconnected[] = "Online session disconnected or timed out; session saves were not committed";
constexpr char kDisagrees[] = "Online input assignment disagrees with captured local input";
constexpr std::chrono::nanoseconds kWaitAllowance = std::chrono::milliseconds(2);

bool IsOneByte(const std::vector<uint8_t>& payload, char byte) {
  return payload.size() == 1 && payload[0] == static_cast<uint8_t>(byte);
}

// Takes the sequence and display frame of the local batch, so the neutral input stands for the
// same interval on both channels.
MotionBatch NeutralBatch(const MotionBatch& local, uint8_t channel, uint8_t mode) {
  MotionBatch batch;
  batch.sequence = local.sequence;
  batch.displayFrame = local.displayFrame;
  batch.channel = channel;
  batch.motionPlusMode = mode;
  batch.samples.push_back(NeutralMotionSample());
  return batch;
}
}  // namespace

BridgeClient::BridgeClient(platform::LoopbackStream stream, uint8_t channel, uint32_t inputDelay)
    : stream_(std::move(stream)), channel_(channel), inputDelay_(inputDelay) {}

BridgeClient BridgeClient::Connect(const BridgeSettings& settings) {
  int error = 0;
  platform::LoopbackStream stream = platform::OpenLoopbackStream(settings.ioTimeout, &error);
  if (!stream.IsOpen()) throw std::runtime_error("Cannot create online bridge socket");
  if (!stream.Connect(settings.port, &error)) throw std::runtime_error("Cannot connect to the launcher online bridge");
  BridgeClient client(std::move(stream), settings.channel, settings.inputDelay);
  // The secret must be the first frame on the stream, and no other frame is sent until the single
  // byte 'R' has come back.
  client.Send(std::vector<uint8_t>(settings.secret.begin(), settings.secret.end()));
  if (!IsOneByte(client.Receive(), 'R')) throw std::runtime_error("Invalid online bridge handshake");
  return client;
}

void BridgeClient::Send(const std::vector<uint8_t>& payload) {
  uint8_t header[kFrameHeaderBytes];
  // A payload of 300 bytes gets the header 00 00 01 2C.
  BigEndian::Store(header, payload.size(), kFrameHeaderBytes);
  int error = 0;
  if (!stream_.SendAll(header, sizeof header, &error) ||
      !stream_.SendAll(payload.data(), payload.size(), &error)) {
    throw std::runtime_error(kDisconnected);
  }
}

std::vector<uint8_t> BridgeClient::Receive() {
  uint8_t header[kFrameHeaderBytes];
  int error = 0;
  if (!stream_.ReceiveExact(header, sizeof header, &error)) throw std::runtime_error(kDisconnected);
  std::vector<uint8_t> payload(CheckedPayloadLength(header));
  if (!stream_.ReceiveExact(payload.data(), payload.size(), &error)) throw std::runtime_error(kDisconnected);
  // Reading the first byte needs a payload that is not empty, so a length of 0 must not get past
  // the header check. Launcher errors become exceptions here, and callers never see an 'E' reply.
  if (payload[0] == 'E') throw std::runtime_error(LauncherFailureMessage(payload));
  return payload;
}

AgreedInputs BridgeClient::Exchange(const MotionBatch& batch, const std::array<uint8_t, 2>& motionPlusModes,
                                    uint64_t previousSolverHash) {
  if (batch.channel != channel_) throw std::logic_error("Invalid local online input assignment");
  // Encoded before the batch is stored, so an exception from the encoder leaves captures_
  // unchanged.
  const std::vector<uint8_t> frame = EncodeInputFrame(batch, motionPlusModes, previousSolverHash);

  // Lives until the function returns, so it covers both the send and the wait for the reply.
  const GuestClock::Pause pause(kWaitAllowance);
  captures_.push_back(batch);
  Send(frame);
  const std::vector<uint8_t> reply = Receive();
  // With an input delay of 3, sequences 0, 1 and 2 are answered 'W' and play neutral input.
  // Sequence 3 then gets the inputs captured at sequence 0, so captures_ stays three batches deep
  // between calls.
  if (batch.sequence < inputDelay_) {
    if (!IsOneByte(reply, 'W')) throw std::runtime_error("Invalid online pipeline startup");
    AgreedInputs neutral;
    neutral.interval = batch.displayFrame;
    for (uint8_t channel = 0; channel < 2; ++channel) {
      neutral.batches[channel] = NeutralBatch(batch, channel, motionPlusModes[channel]);
    }
    return neutral;
  }
  // The check has to run before the loop below, because it compares the sequence numbers from
  // capture time, which the loop replaces with those of the current interval.
  AgreedInputs agreed = CheckAgreed(batch, reply);
  agreed.interval = batch.displayFrame;
  for (size_t channel = 0; channel < 2; ++channel) {
    agreed.batches[channel].sequence = batch.sequence;
    agreed.batches[channel].displayFrame = batch.displayFrame;
    agreed.batches[channel].motionPlusMode = motionPlusModes[channel];
  }
  return agreed;
}

AgreedInputs BridgeClient::CheckAgreed(const MotionBatch& batch, const std::vector<uint8_t>& reply) {
  const std::array<std::vector<uint8_t>, 2> sent = SplitAgreedReply(reply);
  // The oldest capture is the one this reply must contain. It is removed even if the check then
  // fails, and the exception ends the exchange.
  const MotionBatch captured = std::move(captures_.front());
  captures_.pop_front();
  // A new queue for each reply, so nothing is carried over from an earlier exchange.
  LockstepQueue queue(captured.displayFrame, 1);
  for (const std::vector<uint8_t>& bytes : sent) queue.Submit(DecodeMotionBatch(bytes));
  std::optional<AgreedInputs> agreed = queue.Take();
  // Comparing the encoded forms covers every field that is sent, so the local channel's input must
  // come back unchanged. Both channels must also be exactly the delay behind: at sequence 10 with
  // a delay of 3, both must be 7.
  if (!agreed || EncodeMotionBatch(agreed->batches[channel_]) != EncodeMotionBatch(captured) ||
      agreed->batches[0].sequence != batch.sequence - inputDelay_ ||
      agreed->batches[1].sequence != agreed->batches[0].sequence) {
    throw std::runtime_error(kDisagrees);
  }
  return std::move(*agreed);
}

std::vector<uint8_t> BridgeClient::ShareMotionPlusReport(const std::vector<uint8_t>& report) {
  const GuestClock::Pause pause(kWaitAllowance);
  // Channel 1 has no report of its own: it asks with 'D' and returns the reply. The other channel
  // sends its report, waits for 'A' and returns that same report, so both sides end up with a
  // report to apply.
  if (channel_ == 1) {
    if (!report.empty()) throw std::logic_error("Guest cannot publish solver reports");
    Send({'D'});
    return Receive();
  }
  if (report.empty() || report[0] != 'D') throw std::logic_error("Missing host solver report");
  Send(report);
  if (!IsOneByte(Receive(), 'A')) throw std::runtime_error("Invalid solver report acknowledgement");
  return report;
}
}  // namespace Quenbrisk::Netplay
