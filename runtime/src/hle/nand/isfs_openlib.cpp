// The file-system library's start.
#include "hle/nand/isfs_openlib.h"

#include <fmt/format.h>

#include <cstring>

#include "cpu/direct_calls.h"
#include "hle/nand/nand_host_fs.h"
#include "hle/nand/nand_path.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
// Performs the library's start from the host: it makes the data folder, writes guest globals found
// at fixed distances below r13, and runs two guest functions to create the heap and move the
// buffer's low end. The guest entry supplies a context if it got none, ISFS_OpenLib_Initialize
// does the folder, and SetUpGlobals does the rest. The ready word in guest memory is the shared
// state that keeps the heap from being created twice.
constexpr uint32_t kIosCreateHeap = 0x8003C300;
constexpr uint32_t kIpcSetBufferLo = 0x8003A900;
constexpr uint32_t kOpenLibAddress = 0x80030060;
constexpr int32_t kIsfsFd = 1;
constexpr char kDeviceName[] = "/dev/fs";

// Offsets from the small-data base r13.
namespace Global {
constexpr uint32_t kFd = 0x7FB0;
constexpr uint32_t kDeviceName = 0x7FA8;
constexpr uint32_t kArenaLo = 0x4154;
constexpr uint32_t kArenaHi = 0x4150;
constexpr uint32_t kArenaLoCopy = 0x41C4;
constexpr uint32_t kArenaHiCopy = 0x41C0;
constexpr uint32_t kHeapBase = 0x41CC;
constexpr uint32_t kHeapId = 0x41BC;
constexpr uint32_t kHeapReady = 0x41D0;
}  // namespace Global

void SetUpGlobals(CpuContext* ctx) {
  const uint32_t sda = ctx->r[13];
  // The name and descriptor are written again on each call, while the heap part below runs only
  // until the ready word is set. The name takes 8 bytes with its terminating zero.
  if (Memory::Contains(sda - Global::kDeviceName, sizeof(kDeviceName))) {
    std::memcpy(Memory::GetPointer(sda - Global::kDeviceName, sizeof(kDeviceName)), kDeviceName, sizeof(kDeviceName));
  }
  if (Memory::Contains(sda - Global::kFd, 4)) Memory::Write32(sda - Global::kFd, kIsfsFd);
  // All seven words must be mapped before the first is used, so an unmapped one cannot leave the
  // heap half set up.
  for (const uint32_t offset : {Global::kArenaLo, Global::kArenaHi, Global::kArenaLoCopy, Global::kArenaHiCopy,
                                Global::kHeapId, Global::kHeapBase, Global::kHeapReady}) {
    if (!Memory::Contains(sda - offset, 4)) return;
  }
  const uint32_t low = Memory::Read32(sda - Global::kArenaLo);
  const uint32_t high = Memory::Read32(sda - Global::kArenaHi);
  if (low == 0 || low >= high || Memory::Read32(sda - Global::kHeapReady) != 0) return;
  Memory::Write32(sda - Global::kArenaLoCopy, low);
  Memory::Write32(sda - Global::kArenaHiCopy, high);
  // Rounds up to 32 bytes, for example 0x80001234 to 0x80001240. The 64-bit sum cannot wrap near
  // the top of the address space.
  const uint64_t heapBase = (uint64_t{low} + 31) & ~uint64_t{31};
  // With too little room the ready word stays 0, so a later call tries again.
  if (heapBase + kIsfsHeapBytes > high) return;
  Memory::Write32(sda - Global::kHeapBase, static_cast<uint32_t>(heapBase));

  // The guest calls take their arguments in these registers and may change them, so the caller's
  // values are kept here.
  const uint32_t savedR3 = ctx->r[3], savedR4 = ctx->r[4], savedR5 = ctx->r[5], savedLr = ctx->lr;
  ctx->lr = kOpenLibAddress;
  ctx->r[3] = static_cast<uint32_t>(heapBase);
  ctx->r[4] = kIsfsHeapBytes;
  InvokeDirectCpu<kIosCreateHeap>(ctx);
  // The heap id must be taken before r3 is loaded for the second call.
  const uint32_t heapId = ctx->r[3];
  ctx->lr = kOpenLibAddress;
  // The buffer now begins at the first byte after the heap: base 0x80001240 gives 0x80002780.
  ctx->r[3] = static_cast<uint32_t>(heapBase) + kIsfsHeapBytes;
  InvokeDirectCpu<kIpcSetBufferLo>(ctx);
  ctx->r[3] = savedR3;
  ctx->r[4] = savedR4;
  ctx->r[5] = savedR5;
  ctx->lr = savedLr;

  Memory::Write32(sda - Global::kHeapId, heapId);
  // Written last, once the heap id is stored, because a nonzero value makes later calls skip this
  // work.
  Memory::Write32(sda - Global::kHeapReady, 1);
}
}  // namespace

void ISFS_OpenLib_Initialize(CpuContext* ctx) {
  // The folder needs no guest state, so this comes before the context test; it is skipped while
  // NAND writes are not allowed.
  if (NandWritesAllowed()) {
    CreateDirectoryPath(GetNandBasePath() / "title" / fmt::format("{:08x}", kQzrTitleIdHigh) /
                        fmt::format("{:08x}", CurrentQzrTitleIdLo()) / "data");
  }
  if (ctx == nullptr || ctx->r[13] == 0) return;
  SetUpGlobals(ctx);
}

extern "C" void ISFS_OpenLib_HLE_80030060(CpuContext* ctx) {
  // Replaced here rather than left to the callee, because r3 is written through the context below.
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  ISFS_OpenLib_Initialize(ctx);
  ctx->r[3] = 0;
}
