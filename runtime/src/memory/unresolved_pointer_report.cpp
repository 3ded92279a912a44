// The diagnostic report of a guest range that no region holds: registers, memory around guest
// pointers in registers, the host stack; then the AccessViolation. Capped: a guest that keeps missing would
// otherwise write a stack trace for each miss.
#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "fatal/fatal_path_hooks.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "memory/running_code.h"
#include "platform/stack_trace.h"

namespace MemoryInline {
namespace {
constexpr int kHexdumpRegisters[] = {4, 5, 6, 7, 8, 26, 27, 28, 29, 30, 31};
constexpr int kHostFrames = 32;
// Misses reported whole; then the one-line record up to kRecordedMisses; then a count at each power of two.
constexpr uint64_t kFullReports = 16;
constexpr uint64_t kRecordedMisses = 256;

// Atomic so that threads missing at the same time still get distinct numbers.
std::atomic<uint64_t> g_misses{0};

void PrintContextLine(const Memory::RunningCode& code, uint32_t guestAddr, uint64_t byteCount) {
  if (code.context == nullptr) {
    fmt::print(stderr, "[memory] AccessViolation ctx=(null) addr=0x{:x} len={:x} reason=no mapped region\n", guestAddr,
               byteCount);
    return;
  }
  fmt::print(stderr,
             "[memory] AccessViolation ctx={} pc=0x{:x} active=0x{:x} lr=0x{:x} r1=0x{:x} r8=0x{:x} r9=0x{:x} "
             "r12=0x{:x} r30=0x{:x} r31=0x{:x} addr=0x{:x} len={:x} reason=no mapped region\n",
             static_cast<const void*>(code.context), code.pc, code.translatedAddress, code.lr, code.gpr[1], code.gpr[8],
             code.gpr[9], code.gpr[12], code.gpr[30], code.gpr[31], guestAddr, byteCount);
}

void PrintHexdump(int reg, uint32_t value) {
  fmt::print(stderr, "[memory] hexdump around r{}=0x{:x}:\n", reg, value);
  // Clearing the low four bits aligns the dump to 16 bytes, and it starts four lines earlier. For
  // 0x80001238 the 16 lines run from 0x800011F0 to 0x800012E0, so 64 bytes come before the aligned
  // address and 192 from it onwards.
  uint32_t lineAddr = (value & 0x9FFFFFF0) - 64;
  for (int line = 0; line < 16; ++line, lineAddr += 16) {
    // One lookup serves the line, since 16 aligned bytes cannot cross a MiB. A zero bias prints
    // question marks; going through GetPointer instead could enter this report again from inside
    // itself.
    const uintptr_t bias = LoadEntry(g_fullReadablePageBias[lineAddr >> kMiBShift]);
    std::string hex;
    std::string text;
    for (uint32_t i = 0; i < 16; ++i) {
      if (bias == 0) {
        hex += " ??";
        text += '?';
        continue;
      }
      const uint8_t byte = *reinterpret_cast<const uint8_t*>(bias + lineAddr + i - 1);
      hex += fmt::format(" {:02x}", byte);
      text += byte >= 32 && byte <= 126 ? static_cast<char>(byte) : '.';
    }
    fmt::print(stderr, "[memory]   0x{:x}:{}  |{}|\n", lineAddr, hex, text);
  }
}

void PrintHostStack() {
  void* frames[kHostFrames];
  const int count = platform::CaptureStackBacktrace(frames, kHostFrames);
  fmt::print(stderr, "[memory] host stack at first invalid guest access:\n");
  for (int i = 0; i < count; ++i) {
    const platform::SymbolInfo symbol = platform::DescribeAddress(frames[i]);
    const auto address = reinterpret_cast<uintptr_t>(frames[i]);
    std::string line = fmt::format("[memory]   #{} absolute=0x{:x}", i, address);
    // The offset is left out when the image base is unknown or above the address, where the
    // unsigned subtraction would wrap.
    if (symbol.imageBase != 0 && address >= symbol.imageBase) line += fmt::format(" image+0x{:x}", address - symbol.imageBase);
    if (!symbol.name.empty()) line += fmt::format(" {}+0x{:x}", symbol.name, symbol.displacement);
    fmt::print(stderr, "{}\n", line);
  }
}
}  // namespace

void ResetUnresolvedPointerReports() { g_misses = 0; }

void ReportUnresolvedPointer(uint32_t guestAddr, uint64_t byteCount) {
  // fetch_add returns the old count, so adding 1 numbers the first miss 1 and makes the 16th the
  // last one reported whole.
  const uint64_t miss = g_misses.fetch_add(1) + 1;
  if (miss > kFullReports) {
    if (miss <= kRecordedMisses) {
      PrintContextLine(Memory::CurrentRunningCode(), guestAddr, byteCount);
    } else if ((miss & (miss - 1)) == 0) {
      // A power of two shares no bit with the number below it, so after 256 the next lines appear
      // at misses 512, 1024 and 2048.
      fmt::print(stderr, "[memory] {} guest ranges no region holds so far\n", miss);
    }
    std::fflush(stderr);
    throw Memory::AccessViolation(guestAddr, byteCount, "no mapped region");
  }
  // Fetched once, so the context line, the CPU dump and the hexdumps all use the same record.
  const Memory::RunningCode code = Memory::CurrentRunningCode();
  PrintContextLine(code, guestAddr, byteCount);
  fmt::print(stderr, "[memory] ===== DUMPING CPU STATE =====\n");
  // Pushes out what has been printed so far before the CPU dump runs, so those lines come first
  // and are not lost if the dump fails.
  std::fflush(stderr);
  RuntimeCrash::DumpCpuState(code.context);
  if (code.context != nullptr) {
    for (const int reg : kHexdumpRegisters) {
      const uint32_t value = code.gpr[reg];
      // Only values that look like cached guest addresses are dumped: 0x80001238 qualifies, a
      // small counter such as 0x10 does not. A value near 0x80000000 makes the first lines fall
      // below it, into MiB 0x7FF.
      if (value >= 0x80000000 && value <= 0x93FFFFFF) PrintHexdump(reg, value);
    }
  }
  PrintHostStack();
  if (miss == kFullReports) {
    fmt::print(stderr, "[memory] further misses log the one-line record only, and past {} a count\n",
               kRecordedMisses);
  }
  std::fflush(stderr);
  // Both paths end in the same exception, so callers such as TryWrite32 see no difference between
  // a miss reported whole and a capped one.
  throw Memory::AccessViolation(guestAddr, byteCount, "no mapped region");
}
}  // namespace MemoryInline
