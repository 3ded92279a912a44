// The guest's OSReport, replaced: its variable arguments collected by the PowerPC convention, formatted by the
// guest printf formatter and printed as "[OSReport] " lines on standard output. Guest thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

struct CpuContext;

namespace OsReport {
inline constexpr uint32_t kMaxGuestStringBytes = 4096;
inline constexpr uint64_t kRegisterIntegerArguments = 7;  // r4..r10
inline constexpr uint64_t kRegisterFloatArguments = 8;    // FPR1..FPR8
inline constexpr uint64_t kMaxCpuDumps = 8;

// The argument cursor of one report: r4 and FPR1 are argument 0.
struct OsReportVarArgState {
  const CpuContext* context;
  uint64_t nextInteger = 0;
  uint64_t nextFloat = 0;
};

// The next integer argument: r4..r10, then the guest stack from r1 + 8.
uint32_t NextOsReportU32(OsReportVarArgState& cursor);
// A NUL-terminated guest string, cut at 4096 bytes; nothing for address 0. Faults propagate.
std::optional<std::string> GetGuestString(uint32_t guestAddr);

// Folds identical consecutive reports and dumps the CPU state for the first eight distinct warnings and panics.
class OsReportPrinter {
 public:
  // Formats and prints one report; a null format prints "(null fmt)".
  void Report(const CpuContext* ctx, const char* format);

 private:
  void DumpOnceForWarning(const CpuContext* ctx, const std::string& text);

  std::string lastMessage_;
  uint64_t repeatCount_ = 0;
  std::set<std::string> warnedMessages_;
  uint64_t dumpCount_ = 0;
};
}  // namespace OsReport

extern "C" {
// r3 = format, variable arguments after it; no register is changed.
void OS__Report_80235fe8(CpuContext* ctx);
}

// Formats and prints one report on this host thread's printer.
void HLE_LogOSReport(CpuContext* ctx, const char* format);
