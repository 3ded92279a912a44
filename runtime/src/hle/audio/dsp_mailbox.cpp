// The DSP state's initialisation and stop, and the mailboxes with their command-list state machine.
#include <cstdio>

#include "hle/audio/audio_log.h"

#include "config/runtime_config_file.h"
#include "hle/audio/ax_state.h"
#include "hle/audio/dsp_coefficients.h"
#include "hle/audio/dsp_hle.h"
#include "logging/log_line.h"
#include "memory/memory.h"

namespace AxDspHle {
namespace {
// Emulates both mailboxes on the one AXWii state that Instance returns, under its mutex. A command
// list takes two mails: the announcement with the word count, then the list's guest address. The
// second mail runs the list at once inside SendMailToDSP, which queues the replies and leaves a
// task callback owed for ServiceDeferredCallbacks. The guest then collects replies in order
// through ReadMailFromDSP.
constexpr uint32_t kMailListAnnouncement = 0xBABE;
constexpr uint32_t kMailPing = 0xCDD10000;
constexpr uint32_t kMailPingAnswer = 0xDCD10001;
constexpr uint32_t kMailPing2 = 0xCDD10002;
constexpr uint32_t kMailPing2Answer = 0xDCD10003;

// The caller holds the state mutex. Callbacks still owed are dropped too, so none fires for work
// from before the reset.
void ClearMailboxLocked(AXWii& state) {
  state.mailState = MailState::Idle;
  state.commandListWords = 0;
  state.mailToDspPending = false;
  state.outMailbox.clear();
  state.compressorFramesLeft = 0;
  state.pendingTaskCallbacks = 0;
  state.microcodeHash = 0;
}

// Numbering 1, 2 or 3 by the first that reads the list as well formed; 1 when none does.
AXCommandLayout GuessLayout(const AXWii& state) {
  // Passes no scan result, as only well-formedness matters here. A list that fits several
  // numberings gets the lowest.
  for (AXCommandLayout layout : {1u, 2u, 3u}) {
    if (state.ScanCommandList(layout, nullptr)) return layout;
  }
  return 1;
}

// Runs with the state mutex held by SendMailToDSP. The mix is joined before the command buffer is
// overwritten.
void RunCommandListLocked(AXWii& state, uint32_t listAddr) {
  state.JoinMix();
  if (state.commandListWords > kCommandListCapacity) {
    static CappedLog truncatedLog;
    if (truncatedLog.Allows(1)) {
      std::fprintf(stderr, "[audio] command list of %u words exceeds the %zu-word buffer; truncating\n",
                   state.commandListWords, static_cast<size_t>(kCommandListCapacity));
      std::fflush(stderr);
    }
    state.commandListWords = kCommandListCapacity;
  }
  for (uint32_t i = 0; i < state.commandListWords; ++i) state.commandList[i] = Memory::Read16(listAddr + 2 * i);
  // Layout 0 means no microcode has been identified since Init, so the numbering is inferred from
  // the list itself.
  const AXCommandLayout layout = state.commandLayout != 0 ? state.commandLayout : GuessLayout(state);
  AXWii::CommandListScan scan{};
  state.ScanCommandList(layout, &scan);
  // Queued ahead of the list-done mail, so a list with two replies reads back as output-done,
  // output-done, list-done, unless running it queues more.
  for (uint32_t i = 0; i < scan.replyCount; ++i) state.outMailbox.push_back(kMailOutputDone);
  state.RunCommandList(layout, scan);
  state.commandListWords = 0;
  state.outMailbox.push_back(kMailListDone);
  // Counted rather than called, because the mutex is held here and the guest callback may send
  // mail itself.
  ++state.pendingTaskCallbacks;
  state.mailState = MailState::ListDone;
}
}  // namespace

AXWii& Instance() {
  static AXWii instance;
  return instance;
}

void Init() {
  InitAram();
  AXWii& state = Instance();
  std::lock_guard lock(state.mutex);
  state.mixWorkerEnabled = RuntimeConfigFile::Get().mix_worker.value_or(true);
  MarkDspInitialized();
  ResetDspTaskGlobals();
  ClearMailboxLocked(state);
  state.auxOutputCount = 0;
  state.auxInputCount = 0;
  state.mixJobDeferred = false;
  state.pbLayout = 0;
  state.commandLayout = 0;
  if (!state.coefficientLoadAttempted) {
    // Set before the load, so a throw leaves it set and later calls skip the file.
    state.coefficientLoadAttempted = true;
    state.dspCoefficients = LoadBundledCoefficients();
    state.coefficientsLoaded = true;
  }
  // Must follow ClearMailboxLocked, which would otherwise discard this mail.
  state.outMailbox.push_back(kMailInitialized);
}

void Stop() {
  AXWii& state = Instance();
  state.JoinMix();
  std::lock_guard lock(state.mutex);
  ClearMailboxLocked(state);
  state.lastMailFromDsp = 0;
}

void SendMailToDSP(uint32_t mail) {
  AXWii& state = Instance();
  std::lock_guard lock(state.mutex);
  // While an address is awaited, whatever arrives is taken as that address, even a value equal to
  // a ping.
  if (state.mailState == MailState::AwaitingListAddress) {
    RunCommandListLocked(state, mail);
  } else {
    if ((mail >> 16) == kMailListAnnouncement) {
      // The low half is the word count: 0xBABE0040 announces 64 words, or 128 bytes.
      state.commandListWords = mail & 0xFFFF;
      state.mailState = MailState::AwaitingListAddress;
    } else {
      if (mail == kMailPing) state.outMailbox.push_back(kMailPingAnswer);
      if (mail == kMailPing2) state.outMailbox.push_back(kMailPing2Answer);
      state.mailState = MailState::Idle;
    }
  }
  state.mailToDspPending = false;
}

uint32_t CheckMailToDSP() {
  AXWii& state = Instance();
  std::lock_guard lock(state.mutex);
  return state.mailToDspPending ? 1 : 0;
}

uint32_t CheckMailFromDSP() {
  AXWii& state = Instance();
  std::lock_guard lock(state.mutex);
  return state.outMailbox.empty() ? 0 : 1;
}

uint32_t ReadMailFromDSP() {
  AXWii& state = Instance();
  std::lock_guard lock(state.mutex);
  // An empty mailbox repeats the last mail with its top bit cleared: 0xDCD10002 reads as
  // 0x5CD10002. The mails queued in this file have that bit set, so the two cases can be told
  // apart.
  if (state.outMailbox.empty()) return state.lastMailFromDsp & 0x7FFFFFFF;
  state.lastMailFromDsp = state.outMailbox.front();
  state.outMailbox.pop_front();
  return state.lastMailFromDsp;
}
}  // namespace AxDspHle
