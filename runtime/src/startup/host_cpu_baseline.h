// The x86-64-v3 processor check that runs before every other static initialiser.
#pragma once

#include <cstddef>
#include <cstdint>

namespace HostCpuBaseline {
enum class CpuidRegister : uint32_t { Eax = 0, Ebx = 1, Ecx = 2, Edx = 3 };

struct FeatureRow {
  const char* name;
  uint32_t leaf;
  uint32_t subLeaf;
  CpuidRegister reg;
  uint32_t bit;
  bool needsOsState;  // a present feature asks for the XCR0 check
};

inline constexpr size_t kRequiredFeatureCount = 16;
extern const FeatureRow kRequiredFeatures[kRequiredFeatureCount];

inline constexpr const char* kMissingOsAvxState = "operating system support for AVX register state (XCR0 YMM bits)";
inline constexpr const char* kUnsupportedProcessorTitle = "Lanternfall - Unsupported Processor";

// A fixed text on the stack: no heap, so it works before the processor is known.
struct TextBuffer {
  static constexpr size_t kCapacity = 1024;
  char text[kCapacity] = {};
  uint64_t length = 0;

  // Cuts silently beyond kCapacity - 1 characters; a null text appends nothing.
  void Append(const char* more);
  void Clear();
};

struct CpuidRegisters {
  uint32_t eax;
  uint32_t ebx;
  uint32_t ecx;
  uint32_t edx;
};

// Where the check gets its answers: the processor itself, or a table in tests.
struct CpuProbe {
  CpuidRegisters (*cpuid)(uint32_t leaf, uint32_t subLeaf, void* user);
  uint64_t (*readXcr0)(void* user);
  void* user;
};

CpuProbe HostProbe();

// Fills `missing` with the names of the missing features in table order, separated by ", ", or with the
// operating-system text when every feature is there but XCR0 lacks the SSE or AVX state. True when the host
// qualifies.
bool FindMissingFeatures(const CpuProbe& probe, TextBuffer& missing);

void BuildUnsupportedCpuMessage(const char* missing, TextBuffer& message);

// Message on standard error and, for an interactive user with a display, in a message box; exit code 1.
[[noreturn]] void ReportUnsupportedCpu(const char* missing);
}  // namespace HostCpuBaseline

// Null when the host qualifies; does not return otherwise.
extern "C" void* QzrHostCpuBaselineInit();
