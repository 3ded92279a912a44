// One lockstep Exchange with a full 128-sample batch (23 KB out, two batches back) over loopback, against the
// bare round trip of frames of the same sizes on the same kind of socket.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <stdexcept>
#include <vector>

#include "hle/netplay/bridge_client.h"
#include "hle/netplay/motion_codec.h"
#include "platform/loopback_stream.h"
#include "support/fake_launcher.h"
#include "support/motion_batches.h"

namespace {
using namespace Quenbrisk::Netplay;
using test_support::Frame;

constexpr uint32_t kDelay = 2;
constexpr size_t kInputFrameBytes = 11 + kMaxBatchBytes;
constexpr size_t kAgreedFrameBytes = 5 + 2 * kMaxBatchBytes;
constexpr std::chrono::seconds kPeerTimeout(60);

// Answers W for the start-up steps, then pairs each step's batch with a channel-1 copy of it.
void PairingLauncher(test_support::LauncherPeer& peer) {
  peer.ReadFrame();
  peer.WriteFrame(test_support::Text("R"));
  std::deque<Frame> pending;
  for (;;) {
    const Frame input = peer.ReadFrame();
    pending.emplace_back(input.begin() + 11, input.end());
    if (pending.size() <= kDelay) {
      peer.WriteFrame(test_support::Text("W"));
      continue;
    }
    const Frame local = std::move(pending.front());
    pending.pop_front();
    Frame reply = test_support::Text("P");
    const Frame length = test_support::LengthHeader(static_cast<uint32_t>(local.size()));
    reply.insert(reply.end(), length.begin(), length.end());
    reply.insert(reply.end(), local.begin(), local.end());
    reply.insert(reply.end(), local.begin(), local.end());
    reply[5 + local.size() + 20] = 1;  // the channel byte of the second batch
    peer.WriteFrame(reply);
  }
}

void BM_BridgeExchange(benchmark::State& state) {
  test_support::FakeLauncher launcher(kPeerTimeout);
  launcher.Serve(PairingLauncher);
  BridgeSettings settings;
  settings.port = launcher.Port();
  settings.inputDelay = kDelay;
  settings.secret.assign(kBridgeSecretBytes, 's');
  BridgeClient client = BridgeClient::Connect(settings);
  MotionBatch batch = test_support::MakeBatch(0, 100, 0, kMaxBatchSamples);
  for (auto _ : state) {
    const AgreedInputs agreed = client.Exchange(batch, {4, 4}, 0);
    benchmark::DoNotOptimize(agreed.batches[1].samples.data());
    ++batch.sequence;
    ++batch.displayFrame;
  }
}
BENCHMARK(BM_BridgeExchange)->Unit(benchmark::kMicrosecond);

// The same frame sizes sent and received with nothing encoded, decoded or checked.
void BM_LoopbackRoundTrip(benchmark::State& state) {
  test_support::FakeLauncher launcher(kPeerTimeout);
  launcher.Serve([](test_support::LauncherPeer& peer) {
    const Frame reply(kAgreedFrameBytes, 'P');
    for (;;) {
      peer.ReadFrame();
      peer.WriteFrame(reply);
    }
  });
  int error = 0;
  platform::LoopbackStream stream = platform::OpenLoopbackStream(kPeerTimeout, &error);
  if (!stream.Connect(launcher.Port(), &error)) throw std::runtime_error("cannot connect");
  Frame out = test_support::LengthHeader(kInputFrameBytes);
  out.resize(4 + kInputFrameBytes, 'I');
  Frame in(kAgreedFrameBytes);
  for (auto _ : state) {
    uint8_t header[4];
    if (!stream.SendAll(out.data(), 4, &error) || !stream.SendAll(out.data() + 4, kInputFrameBytes, &error) ||
        !stream.ReceiveExact(header, 4, &error) || !stream.ReceiveExact(in.data(), in.size(), &error)) {
      state.SkipWithError("loopback failed");
      break;
    }
    benchmark::DoNotOptimize(in.data());
  }
}
BENCHMARK(BM_LoopbackRoundTrip)->Unit(benchmark::kMicrosecond);
}  // namespace
