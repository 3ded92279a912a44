// The AX/DSP state of the process: mailboxes, the current command list, the microcode identification, the
// coefficient table, the mix buffers and the mix worker's hand-off.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "hle/audio/ax_mix_buffers.h"
#include "hle/audio/ax_parameter_block.h"
#include "logging/log_line.h"

namespace AxDspHle {
// Command numbering of the AX microcode variants, 1 to 3; 0 is unset.
using AXCommandLayout = uint32_t;
// Parameter-block layout of the AX microcode variants, 1 to 3; 0 is unset.
using PBLayout = uint32_t;

enum class MailState : uint32_t { Idle = 0, AwaitingListAddress = 1, ListDone = 2 };

inline constexpr uint32_t kCommandListCapacity = 512;
inline constexpr uint32_t kCoefficientCount = 2048;
inline constexpr uint32_t kScanAuxCapacity = 24;
inline constexpr uint32_t kAuxStagingCapacity = 24;

// One aux block of a deferred mix: its guest address and its 96 samples.
struct AuxBlock {
  uint32_t guestAddr;
  std::array<int32_t, kMixSamples> samples;
};

class AXWii {
 public:
  // Filled by ScanCommandList; the caller zero-fills it.
  struct CommandListScan {
    uint32_t replyCount;
    uint32_t auxBufferCount;
    uint32_t addresses[kScanAuxCapacity];
  };

  std::mutex mutex;
  MailState mailState = MailState::Idle;
  bool mailToDspPending = false;
  uint32_t commandListWords = 0;
  std::array<uint16_t, kCommandListCapacity> commandList{};
  std::deque<uint32_t> outMailbox;
  uint32_t lastMailFromDsp = 0;
  uint32_t compressorFramesLeft = 0;
  uint32_t pendingTaskCallbacks = 0;
  uint32_t microcodeHash = 0;
  PBLayout pbLayout = 0;
  AXCommandLayout commandLayout = 0;
  bool coefficientLoadAttempted = false;
  bool coefficientsLoaded = false;
  std::array<uint16_t, kCoefficientCount> dspCoefficients{};

  // The mixer: buffers of the list being run and what carries from one list to the next.
  AXMixBuffers buffers{};
  uint16_t lastOutputVolume = 0x8000;
  std::array<uint16_t, 3> lastAuxVolume{0x8000, 0x8000, 0x8000};
  CappedLog workerFailureLog;
  CappedLog auxOverflowLog;
  CappedLog unknownCommandLog;

  // The mix worker. workerMutex guards stop, jobReady and busy; the job fields and the aux copies are written by
  // the guest thread before jobReady is set and read back by it only after a join.
  std::thread worker;
  std::mutex workerMutex;
  std::condition_variable workAvailable;
  std::condition_variable workDone;
  bool stop = false;
  bool jobReady = false;
  bool busy = false;
  bool mixWorkerEnabled = false;
  AXCommandLayout jobLayout = 1;
  uint32_t jobWords = 0;
  bool mixJobDeferred = false;
  uint32_t auxOutputCount = 0;
  uint32_t auxInputCount = 0;
  std::array<AuxBlock, kAuxStagingCapacity> auxOutput{};
  std::array<AuxBlock, kAuxStagingCapacity> auxInput{};

  AXWii() = default;
  AXWii(const AXWii&) = delete;
  AXWii& operator=(const AXWii&) = delete;
  // Stops and joins a running worker.
  ~AXWii();

  // Whether commandList up to commandListWords ends in an end command with every command complete under
  // `layout`; with `result`, counts the output commands and collects the aux return addresses. Changes nothing.
  bool ScanCommandList(AXCommandLayout layout, CommandListScan* result) const;
  // Executes the first `wordCount` words of commandList: inline on the guest thread with `mutex` held, or on the
  // mix worker with mixJobDeferred set while the guest thread waits for it.
  void ExecuteCommandList(AXCommandLayout layout, uint32_t wordCount);
  // Identifies the task's microcode by the hash of its image; a task that cannot be hashed changes nothing.
  void ConfigureFromTask(uint32_t task);
  // Waits until a command list handed to the mix worker has finished, then writes its staged aux uploads to
  // guest RAM. Guest thread.
  void JoinMix();
  // Runs the copied list inline, or reads its aux returns and hands it to the worker (started on first use).
  // Guest thread, with `mutex` held.
  void RunCommandList(AXCommandLayout layout, const CommandListScan& scan);
  // Starts the worker when there is none; false when lists must run inline (no MEM1 view, or no thread).
  bool EnsureMixWorker();
  // Stops and joins the worker; staged aux uploads stay for the next join.
  void StopMixWorker();
  // Prints the worker's abandoned-list line the first time only.
  void ReportMixWorkerFailure(const char* text);

  // Mixes every voice of the list at `firstBlock` into `buffers`; `updates` applies the queued parameter updates.
  void ProcessPBList(uint32_t firstBlock, bool biquad, bool updates);
  // Zero-fills `record` and copies the layout's ranges from guest RAM; any layout but 1 and 2 reads as 3.
  static void ReadPBWithLayout(uint32_t guestAddr, AXPBWii& record, PBLayout layout);
  static void WritePBWithLayout(uint32_t guestAddr, const AXPBWii& record, PBLayout layout);
  // Renders `count` (32 or 96) samples of the voice into the 20 buffers of the buffer set; `coefficients` is the
  // 2048-value table or null.
  static void ProcessVoice(AXPBWii& record, int32_t* const* buffers, uint32_t count, uint32_t mixControl,
                           const uint16_t* coefficients, bool biquad);
};

// The process-wide instance, created on first use.
AXWii& Instance();
}  // namespace AxDspHle
