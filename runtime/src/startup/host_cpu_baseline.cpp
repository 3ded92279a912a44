// The processor check. Built for baseline x86-64: it runs before the host is known to have anything more.
#include "startup/host_cpu_baseline.h"

#include <cpuid.h>

#include <cstdlib>

#include "platform/early_stderr.h"
#include "platform/message_box.h"

namespace HostCpuBaseline {
namespace {
using R = CpuidRegister;
}  // namespace

// Each row names a CPUID leaf, sub-leaf, register and bit; AVX2, for example, is bit 5 of EBX in
// leaf 7. The row order is the order of names in the message. Keep kRequiredFeatureCount equal to
// the number of rows: with too few rows the rest would be zero-filled, with a null name. The table
// holds constants only, so it is ready before any constructor runs.
const FeatureRow kRequiredFeatures[kRequiredFeatureCount] = {
    {"SSE3", 1, 0, R::Ecx, 0, false},
    {"SSSE3", 1, 0, R::Ecx, 9, false},
    {"FMA", 1, 0, R::Ecx, 12, false},
    {"CMPXCHG16B", 1, 0, R::Ecx, 13, false},
    {"SSE4.1", 1, 0, R::Ecx, 19, false},
    {"SSE4.2", 1, 0, R::Ecx, 20, false},
    {"MOVBE", 1, 0, R::Ecx, 22, false},
    {"POPCNT", 1, 0, R::Ecx, 23, false},
    {"OSXSAVE", 1, 0, R::Ecx, 27, true},
    {"AVX", 1, 0, R::Ecx, 28, false},
    {"F16C", 1, 0, R::Ecx, 29, false},
    {"BMI1", 7, 0, R::Ebx, 3, false},
    {"AVX2", 7, 0, R::Ebx, 5, false},
    {"BMI2", 7, 0, R::Ebx, 8, false},
    {"LAHF-SAHF", 0x80000001, 0, R::Ecx, 0, false},
    {"LZCNT", 0x80000001, 0, R::Ecx, 5, false},
};

void TextBuffer::Append(const char* more) {
  if (more == nullptr) return;
  // The last byte is kept for the terminator: at length 1023 the loop stops and the zero goes to
  // text[1023].
  for (const char* c = more; *c != '\0' && length < kCapacity - 1; ++c) text[length++] = *c;
  text[length] = '\0';
}

void TextBuffer::Clear() {
  length = 0;
  text[0] = '\0';
}

namespace {
constexpr uint64_t kXcr0SseState = 1u << 1;
constexpr uint64_t kXcr0AvxState = 1u << 2;

CpuidRegisters HostCpuid(uint32_t leaf, uint32_t subLeaf, void*) {
  CpuidRegisters regs{};
  // The sub-leaf has to be loaded into ECX explicitly, because leaf 7 selects its answer by it.
  __cpuid_count(leaf, subLeaf, regs.eax, regs.ebx, regs.ecx, regs.edx);
  return regs;
}

// Only executed once OSXSAVE was seen set.
uint64_t HostReadXcr0(void*) {
  uint32_t low = 0;
  uint32_t high = 0;
  // ECX = 0 selects XCR0, and the instruction returns its halves in EDX and EAX.
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
}

uint32_t RegisterValue(const CpuidRegisters& regs, CpuidRegister reg) {
  switch (reg) {
    case CpuidRegister::Eax: return regs.eax;
    case CpuidRegister::Ebx: return regs.ebx;
    case CpuidRegister::Ecx: return regs.ecx;
    case CpuidRegister::Edx: return regs.edx;
  }
  return 0;
}
}  // namespace

CpuProbe HostProbe() { return CpuProbe{&HostCpuid, &HostReadXcr0, nullptr}; }

// Walks the whole table before deciding, so that the message can list every missing feature at
// once; the operating-system check comes last.
bool FindMissingFeatures(const CpuProbe& probe, TextBuffer& missing) {
  missing.Clear();
  // Leaf 0 and leaf 0x80000000 return in EAX the highest leaf of their own range.
  const uint32_t highestBasic = probe.cpuid(0, 0, probe.user).eax;
  const uint32_t highestExtended = probe.cpuid(0x80000000, 0, probe.user).eax;
  bool anyMissing = false;
  bool osCheckNeeded = false;
  for (const FeatureRow& row : kRequiredFeatures) {
    const uint32_t highest = (row.leaf & 0x80000000u) != 0 ? highestExtended : highestBasic;
    bool present = false;
    // A leaf above the highest one may answer with another leaf's data, so its features count as
    // missing without being asked for.
    if (row.leaf <= highest) {
      const CpuidRegisters regs = probe.cpuid(row.leaf, row.subLeaf, probe.user);
      present = ((RegisterValue(regs, row.reg) >> row.bit) & 1u) != 0;
    }
    if (present) {
      osCheckNeeded = osCheckNeeded || row.needsOsState;
      continue;
    }
    if (anyMissing) missing.Append(", ");
    missing.Append(row.name);
    anyMissing = true;
  }
  // This return must stay ahead of the XCR0 read: a host without OSXSAVE leaves here, and on it
  // xgetbv would raise an invalid-opcode fault.
  if (anyMissing) return false;
  if (osCheckNeeded) {
    const uint64_t xcr0 = probe.readXcr0(probe.user);
    // Both bits must be set. An XCR0 of 7 passes, while 3 has the SSE state without the AVX state
    // and fails although the processor itself has AVX.
    if ((xcr0 & (kXcr0SseState | kXcr0AvxState)) != (kXcr0SseState | kXcr0AvxState)) {
      missing.Append(kMissingOsAvxState);
      return false;
    }
  }
  return true;
}

void BuildUnsupportedCpuMessage(const char* missing, TextBuffer& message) {
  // Clearing comes first, so `missing` must not point into `message`.
  message.Clear();
  message.Append(
      "This build needs a processor that supports AVX2 and the rest of the x86-64-v3 instruction set.\n\n"
      "Missing on this machine: ");
  message.Append(missing);
  message.Append(
      "\n\nx86-64-v3 covers Intel Core processors from Haswell (4th generation, 2013) onward and AMD processors "
      "from Excavator (2015) onward.");
}

void ReportUnsupportedCpu(const char* missing) {
  TextBuffer message;
  BuildUnsupportedCpuMessage(missing, message);
  platform::WriteStdErrEarly("[runtime] ");
  platform::WriteStdErrEarly(message.text);
  platform::WriteStdErrEarly("\n");
  platform::ShowErrorMessageBox(kUnsupportedProcessorTitle, message.text);
  // _Exit runs no atexit handlers or static destructors; at this point most of the program's
  // static objects may not have been constructed.
  std::_Exit(1);
}
}  // namespace HostCpuBaseline

extern "C" void* QzrHostCpuBaselineInit() {
  HostCpuBaseline::TextBuffer missing;
  if (!HostCpuBaseline::FindMissingFeatures(HostCpuBaseline::HostProbe(), missing)) {
    HostCpuBaseline::ReportUnsupportedCpu(missing.text);
  }
  // Reached only by a qualifying host, since ReportUnsupportedCpu does not return.
  return nullptr;
}

namespace {
// Priority 101, the first the toolchain allows: before the generated tables and every runtime initialiser.
__attribute__((constructor(101))) void QzrHostCpuBaselineCtor() { QzrHostCpuBaselineInit(); }
}  // namespace
