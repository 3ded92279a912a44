// The AI record, the AI library's replacements and the time step over the DMA buffer.
#include "hle/audio/ai_dma.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "hle/audio/audio_backend.h"
#include "hle/audio/audio_log.h"
#include "hle/audio/ax_state.h"
#include "hle/audio/dsp_hle.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
// Plays the guest's DMA buffer on the host at the pace of guest time. The guest sets a buffer, a
// callback and the start through the AI functions, which record them in g_ai; Audio_HLE_Tick adds
// up elapsed time and, for each block that has become due, pushes the buffer to the backend and
// runs the guest's callback, which can set the next buffer. The mutex in g_ai guards that state
// and is released around backend calls and the callback, because the callback may enter the same
// AI functions.
constexpr uint32_t kRate = 32000;
constexpr uint32_t kChannels = 2;
constexpr const char* kInitFailedText = "audio backend init failed";

struct AiState {
  std::mutex mutex;
  // The address as the guest gave it, used to read the samples; the next field is the masked form
  // that the guest reads back.
  uint32_t dmaStartAddress = 0;
  uint32_t dmaStartRegister = 0;
  uint32_t dmaLength = 0;
  uint32_t dmaCallback = 0;
  bool dmaEnabled = false;
  uint32_t sampleRate = kRate;
  uint32_t bytesLeft = 0;
  double accumulatedSeconds = 0;
  bool tickActive = false;
  bool loggedBackendUnavailable = false;
  bool loggedCallbackMissing = false;
  bool loggedDmaReadFailure = false;
};
AiState g_ai;

// What one block of the tick works on, read under the mutex.
struct DmaProgram {
  uint32_t start;
  uint32_t length;
  uint32_t callback;
  uint32_t rate;
};

// The caller holds g_ai.mutex, which is not recursive; the values fill DmaProgram by position, so
// their order must match its fields.
DmaProgram ReadProgramLocked() { return {g_ai.dmaStartAddress, g_ai.dmaLength, g_ai.dmaCallback, g_ai.sampleRate}; }

void InitBackendOrReport(uint32_t rate, const char* place) {
  if (!AudioBackend::Instance().Init(rate, kChannels)) AudioLog::Failure(place, kInitFailedText);
}

// The whole buffer through one host view, else sample by sample through guest reads.
bool PushBlock(const DmaProgram& program) {
  if (program.length == 0 || program.start == 0) return false;
  AudioBackend& backend = AudioBackend::Instance();
  if (Memory::Contains(program.start, program.length)) {
    return backend.PushWiiAiSamplesBE16(Memory::GetPointer(program.start, program.length), program.length);
  }
  try {
    std::vector<int16_t> samples(program.length / 4 * 2);
    for (uint32_t i = 0; i < samples.size(); ++i) {
      // i ^ 1 swaps the two samples of each stereo frame: 0 goes to slot 1 and 1 to slot 0.
      samples[i ^ 1] = static_cast<int16_t>(Memory::Read16(program.start + 2 * i));
    }
    return !samples.empty() && backend.PushSamplesLE16(samples.data(), static_cast<uint32_t>(samples.size()));
  } catch (const Memory::AccessViolation&) {
    return false;
  }
}

void RunDmaCallback(uint32_t callback, CpuContext* ctx) {
  if (callback == 0) return;
  if (!IsGuestTargetRegistered(callback)) {
    bool report;
    {
      std::lock_guard lock(g_ai.mutex);
      report = !g_ai.loggedCallbackMissing;
      g_ai.loggedCallbackMissing = true;
    }
    if (report) AudioLog::Failure("Audio", "AI DMA callback not registered; skipping");
    return;
  }
  Memory::TryWrite32(AiHle::kAiInCallbackWord, 1);
  InvokeIndirectCpu(callback, ctx);
  Memory::TryWrite32(AiHle::kAiInCallbackWord, 0);
  AxDspHle::ServiceDeferredCallbacks();
}

// Clears tickActive however the tick ends.
struct ActiveTickReset {
  ActiveTickReset() = default;
  ActiveTickReset(const ActiveTickReset&) = delete;
  ActiveTickReset& operator=(const ActiveTickReset&) = delete;
  ~ActiveTickReset() {
    std::lock_guard lock(g_ai.mutex);
    g_ai.tickActive = false;
  }
};

// Up to four due blocks: each pushed, then the guest's DMA callback and the owed task callbacks.
void RunDueBlocks(CpuContext* ctx, DmaProgram program, double blockSeconds) {
  for (uint32_t block = 0; block < AiHle::kMaxBlocksPerTick; ++block) {
    {
      std::lock_guard lock(g_ai.mutex);
      // Leaves the loop, not just this block, once less than one buffer's time is left.
      if (blockSeconds > g_ai.accumulatedSeconds) break;
      g_ai.accumulatedSeconds -= blockSeconds;
      g_ai.bytesLeft = 0;
    }
    AxDspHle::Instance().JoinMix();
    if (AudioBackend::Instance().Init(program.rate, kChannels)) {
      if (!PushBlock(program)) {
        std::lock_guard lock(g_ai.mutex);
        if (!g_ai.loggedDmaReadFailure) {
          g_ai.loggedDmaReadFailure = true;
          AudioLog::Failure("Audio", "failed to read DMA buffer; disabling audio DMA");
        }
        g_ai.dmaEnabled = false;
        return;
      }
    } else {
      // Without a backend the samples are lost but the callback below still runs, so the guest
      // keeps its pace.
      std::lock_guard lock(g_ai.mutex);
      if (!g_ai.loggedBackendUnavailable) {
        g_ai.loggedBackendUnavailable = true;
        AudioLog::Failure("Audio", "audio backend unavailable; dropping samples");
      }
    }
    RunDmaCallback(program.callback, ctx);
    std::lock_guard lock(g_ai.mutex);
    // The callback may have set another buffer or callback, so the next round works on fresh
    // values.
    program = ReadProgramLocked();
    g_ai.bytesLeft = g_ai.dmaLength;
  }
}
}  // namespace

namespace AiHle {
AiSnapshot Snapshot() {
  std::lock_guard lock(g_ai.mutex);
  return {g_ai.dmaStartRegister, g_ai.dmaLength, g_ai.bytesLeft, g_ai.dmaEnabled, g_ai.accumulatedSeconds};
}
}  // namespace AiHle

extern "C" {
void AIClockInit_80045BD0(uint32_t) {
  uint32_t rate;
  {
    std::lock_guard lock(g_ai.mutex);
    rate = g_ai.sampleRate;
  }
  InitBackendOrReport(rate, "__AIClockInit");
}

void OSInitAudioSystem_80045DF0() {
  AIClockInit_80045BD0(0);
  AxDspHle::InitAram();
  AxDspHle::Init();
  InitBackendOrReport(kRate, "__OSInitAudioSystem");
}

void OSStopAudioSystem_80045FC0() {
  {
    // The address, length and callback stay, so a later AIStartDMA can go on with them.
    std::lock_guard lock(g_ai.mutex);
    g_ai.dmaEnabled = false;
    g_ai.dmaStartRegister = 0;
    g_ai.bytesLeft = 0;
    g_ai.accumulatedSeconds = 0;
  }
  AxDspHle::Stop();
  AudioBackend::Instance().ReportOpenFailures();
}

void AIInit_80061600(uint32_t callbackStack) {
  // Any value but 1 counts as a first call; a repeated call keeps the callback and the guest
  // words.
  const bool initialized = AxDspHle::ReadGuestU32OrZero(AiHle::kAiInitializedWord) == 1;
  {
    std::lock_guard lock(g_ai.mutex);
    g_ai.sampleRate = kRate;
    if (!initialized) {
      g_ai.dmaCallback = 0;
      g_ai.loggedCallbackMissing = false;
      g_ai.loggedDmaReadFailure = false;
    }
  }
  if (!initialized) {
    Memory::TryWrite32(AiHle::kAiCallbackWord, 0);
    Memory::TryWrite32(AiHle::kAiInCallbackWord, 0);
    Memory::TryWrite32(AiHle::kAiCallbackStackWord, callbackStack);
    Memory::TryWrite32(AiHle::kAiInitializedWord, 1);
  }
  if (AudioBackend::Instance().Init(kRate, kChannels)) {
    AudioLog::Line("AIInit_80061600 called: Audio subsystem initialized (HLE)");
  } else {
    AudioLog::Failure("AIInit", kInitFailedText);
  }
}

uint32_t AICheckInit_800615F0() { return AxDspHle::ReadGuestU32OrZero(AiHle::kAiInitializedWord); }

void AIInitDMA_80061510(uint32_t start, uint32_t length) {
  std::lock_guard lock(g_ai.mutex);
  g_ai.dmaStartAddress = start;
  // Clears the top three bits and aligns down to 32 bytes: 0x80123456 becomes 0x00123440.
  g_ai.dmaStartRegister = start & 0x1FFFFFE0;
  // A multiple of 32 up to 0xFFFE0: 0x1234 becomes 0x1220, and less than 32 becomes 0, which keeps
  // the tick idle.
  g_ai.dmaLength = length & 0xFFFE0;
  g_ai.bytesLeft = g_ai.dmaLength;
}

uint32_t AIRegisterDMACallback_800614c0(uint32_t callback) {
  const uint32_t previous = AxDspHle::ReadGuestU32OrZero(AiHle::kAiCallbackWord);
  Memory::TryWrite32(AiHle::kAiCallbackWord, callback);
  std::lock_guard lock(g_ai.mutex);
  g_ai.dmaCallback = callback;
  g_ai.loggedCallbackMissing = false;
  return previous;
}

void AIStartDMA_80061590() {
  {
    std::lock_guard lock(g_ai.mutex);
    g_ai.sampleRate = kRate;
    g_ai.dmaEnabled = true;
    g_ai.bytesLeft = g_ai.dmaLength;
  }
  InitBackendOrReport(kRate, "AIStartDMA");
}

uint32_t AIGetDMABytesLeft_800615b0() {
  std::lock_guard lock(g_ai.mutex);
  return g_ai.bytesLeft;
}

uint32_t AIGetDMAStartAddr_800615c0() {
  std::lock_guard lock(g_ai.mutex);
  return g_ai.dmaStartRegister;
}

uint32_t AIGetDMALength_800615E0() {
  std::lock_guard lock(g_ai.mutex);
  return g_ai.dmaLength;
}

void Audio_HLE_Tick(CpuContext* ctx, uint32_t elapsedMicros) {
  DmaProgram program;
  {
    std::lock_guard lock(g_ai.mutex);
    program = ReadProgramLocked();
    const bool active = g_ai.dmaEnabled && program.start != 0 && program.length != 0 && program.rate != 0;
    if (!active) return;
    // Added before the tickActive test, so the time of a tick entered during another one is not
    // lost: the running loop or the next tick finds it.
    g_ai.accumulatedSeconds = std::fma(static_cast<double>(elapsedMicros), 0.000001, g_ai.accumulatedSeconds);
    if (g_ai.tickActive) return;
    g_ai.tickActive = true;
  }
  // 4 bytes per stereo frame: 640 bytes at 32000 Hz last 640 / 128000 = 0.005 s. Neither length
  // nor rate is 0 after the check above.
  const double blockSeconds = program.length / (program.rate * 4.0);
  CpuContextScope scope(OrPersistent(ctx));
  {
    // Declared before the lock below, so it is destroyed after it; the other way round its
    // destructor would wait for a mutex this thread still holds.
    ActiveTickReset reset;
    RunDueBlocks(OrPersistent(ctx), program, blockSeconds);
    std::lock_guard lock(g_ai.mutex);
    if (g_ai.dmaLength != 0) {
      // Time left over counts as the played part of the current buffer: 0.0025 s of 0.005 s with
      // 640 bytes leaves about 320. With a backlog of a whole block or more, bytesLeft keeps its
      // value.
      const double consumed = g_ai.dmaLength * g_ai.accumulatedSeconds / blockSeconds;
      if (consumed < g_ai.dmaLength) g_ai.bytesLeft = static_cast<uint32_t>(g_ai.dmaLength - consumed);
    }
  }
}
}
