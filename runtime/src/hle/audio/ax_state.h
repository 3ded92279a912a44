// The AX/DSP state of the process: mailboxes, the current command list, the microcode identification and the
// coefficient table.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>

namespace AxDspHle {
// Command numbering of the AX microcode variants, 1 to 3; 0 is unset.
using AXCommandLayout = uint32_t;
// Parameter-block layout of the AX microcode variants, 1 to 3; 0 is unset.
using PBLayout = uint32_t;

enum class MailState : uint32_t { Idle = 0, AwaitingListAddress = 1, ListDone = 2 };

inline constexpr uint32_t kCommandListCapacity = 512;
inline constexpr uint32_t kCoefficientCount = 2048;
inline constexpr uint32_t kScanAuxCapacity = 24;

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

  // Whether commandList up to commandListWords ends in an end command with every command complete under
  // `layout`; with `result`, counts the output commands and collects the aux return addresses. Changes nothing.
  bool ScanCommandList(AXCommandLayout layout, CommandListScan* result) const;
  // Executes the first `wordCount` words of commandList. Guest thread, with `mutex` held.
  void ExecuteCommandList(AXCommandLayout layout, uint32_t wordCount);
  // Identifies the task's microcode by the hash of its image; a task that cannot be hashed changes nothing.
  void ConfigureFromTask(uint32_t task);
  // Waits until a command list handed to the mix worker has finished.
  void JoinMix();
};

// The process-wide instance, created on first use.
AXWii& Instance();
}  // namespace AxDspHle
