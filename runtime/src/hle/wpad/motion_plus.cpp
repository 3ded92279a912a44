// The bridge to the game's MotionPlus routine: the raw record and KPAD input on the guest stack, the work block
// pointed at them for the call, and the 15 output words kept in the sample.
#include "hle/wpad/motion_plus.h"

#include <stdexcept>

#include "cpu/cpu_context.h"
#include "fatal/runtime_crash.h"
#include "hle/netplay/motion_records.h"
#include "hle/wpad/status_writers.h"
#include "hle/wpad/wiimote_host.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

// The game's KPAD MotionPlus update; only the linked guest program defines it.
__attribute__((weak)) void func_800CFCB0(CpuContext* ctx);

namespace TorvikWiimote {
uint64_t g_solverHash = 0xcbf29ce484222325ull;

namespace {
constexpr uint32_t kMotionPlusUpdate = 0x800CFCB0;
constexpr uint32_t kModeByte = 0x8076AD71;
constexpr uint32_t kKpadWorkStride = 1640;
constexpr uint32_t kSolverBaseOffset = 15184;  // below r13
constexpr uint32_t kMaxChannel = 3;
// The three words patched for the call: the raw record twice, then 0.
constexpr uint32_t kPatchedOffset = 3488;
constexpr uint32_t kPatchedWords = 3;
// Captured state leaves out 3488 .. 3499.
constexpr uint32_t kUncapturedEnd = 3500;
static_assert(kSolverWorkBytes - (kUncapturedEnd - kPatchedOffset) == Quenbrisk::Netplay::kSolverStateBytes);
constexpr uint32_t kStackNeed = 4096;
constexpr uint32_t kCallArea = 1024;
constexpr uint32_t kRawRecord = 768;  // below the caller's r1
constexpr uint32_t kKpadInput = 704;
constexpr uint32_t kKpadInputBytes = 128;
constexpr uint32_t kOutput = 576;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// The address of the channel's block seen through ctx's r13, 0 when absent.
uint32_t SolverWork(const CpuContext& ctx, uint32_t channel) {
  const uint32_t baseWord = ctx.r[13] - kSolverBaseOffset;
  if (!Memory::Contains(baseWord, 4)) return 0;
  const uint32_t base = Memory::Read32(baseWord);
  if (base == 0) return 0;
  const uint32_t block = base + kSolverWorkBytes * channel;
  return Memory::Contains(block, kSolverWorkBytes) ? block : 0;
}

uint64_t Fold(uint64_t hash, uint8_t byte) { return (hash ^ byte) * kFnvPrime; }

void CallMotionPlusUpdate(CpuContext* ctx) {
  if (&func_800CFCB0 == nullptr) RuntimeCrash::FatalMissingGuestTarget(kMotionPlusUpdate, ctx);
  func_800CFCB0(ctx);
}

// The block's three words pointed at the raw record while it lives; the game's own words come back however the
// routine ends, a guest fault included, since the game's code reads them next.
class PatchedWork {
 public:
  PatchedWork(uint32_t block, uint32_t rawRecord) : block_(block) {
    for (uint32_t i = 0; i < kPatchedWords; ++i) saved_[i] = Memory::Read32(Word(i));
    Memory::Write32(Word(0), rawRecord);
    Memory::Write32(Word(1), rawRecord);
    Memory::Write32(Word(2), 0);
  }
  ~PatchedWork() {
    for (uint32_t i = 0; i < kPatchedWords; ++i) Memory::Write32(Word(i), saved_[i]);
  }
  PatchedWork(const PatchedWork&) = delete;
  PatchedWork& operator=(const PatchedWork&) = delete;

 private:
  uint32_t Word(uint32_t i) const { return block_ + kPatchedOffset + 4 * i; }
  uint32_t block_;
  uint32_t saved_[kPatchedWords];
};

// Bytes of the block in captured order: 0 .. 3487, then 3500 .. 3503.
template <typename Visit>
void ForCapturedBytes(uint32_t block, Visit visit) {
  uint32_t index = 0;
  for (uint32_t offset = 0; offset < kSolverWorkBytes; ++offset) {
    if (offset >= kPatchedOffset && offset < kUncapturedEnd) continue;
    visit(block + offset, index++);
  }
}
}  // namespace

uint8_t RequestedMplsMode(uint32_t channel) { return Memory::Read8(kModeByte + kKpadWorkStride * channel); }

void ProcessMotionPlus(Sample& sample, uint32_t channel) {
  GuestInterruptCallbackContext scratch;
  CpuContext* ctx = scratch.context();
  if (channel > kMaxChannel) return;
  const uint32_t block = SolverWork(*ctx, channel);
  const uint32_t r1 = ctx->r[1];
  if (block == 0 || r1 < kStackNeed || !Memory::Contains(r1 - kStackNeed, kStackNeed)) return;

  ctx->r[1] = r1 - kCallArea;
  WriteRaw(r1 - kRawRecord, sample, true);
  const uint32_t input = r1 - kKpadInput;
  Zero(input, kKpadInputBytes);
  WriteVec3(input + 12, sample.acceleration);
  Memory::Write8(input + 94, 0);

  {
    const PatchedWork patched(block, r1 - kRawRecord);
    ctx->r[3] = channel;
    ctx->r[4] = r1 - kOutput;
    ctx->r[5] = 2;
    ctx->r[6] = 1;
    ctx->r[7] = input;
    ctx->f[1].f64 = sample.duration;
    CallMotionPlusUpdate(ctx);
  }

  for (uint32_t i = 0; i < kMotionPlusWords; ++i) sample.motionPlusBlock[i] = Memory::Read32(r1 - kOutput + 4 * i);
  sample.motionPlusValid = true;
}

void AccumulateSolverResult(const Sample& sample) {
  const WiimoteHost& host = Host();
  if (!host.tapeRecording() && !host.tapeReplaying() && !host.onlineActive()) return;
  uint64_t hash = Fold(g_solverHash, sample.motionPlusValid ? 1 : 0);
  for (const uint32_t word : sample.motionPlusBlock) {
    for (int shift = 24; shift >= 0; shift -= 8) hash = Fold(hash, static_cast<uint8_t>(word >> shift));
  }
  g_solverHash = hash;
}

uint32_t OnlineSolverWork(uint32_t channel) { return SolverWork(*OrPersistent(CurrentCpuContextOrNull()), channel); }

std::vector<uint8_t> CaptureOnlineSolverState(uint32_t channel) {
  const uint32_t block = OnlineSolverWork(channel);
  if (block == 0) return {};
  std::vector<uint8_t> state(Quenbrisk::Netplay::kSolverStateBytes);
  ForCapturedBytes(block, [&](uint32_t guestAddr, uint32_t index) { state[index] = Memory::Read8(guestAddr); });
  return state;
}

void RestoreOnlineSolverState(uint32_t channel, const std::vector<uint8_t>& state) {
  if (state.empty()) return;
  const uint32_t block = OnlineSolverWork(channel);
  if (block == 0) throw std::runtime_error("Guest MotionPlus state is not initialized at the host's frame");
  ForCapturedBytes(block, [&](uint32_t guestAddr, uint32_t index) { Memory::Write8(guestAddr, state[index]); });
}
}  // namespace TorvikWiimote
