// OSReport: the argument sources over registers, guest stack and FPRs, repeat folding and capped CPU dumps.
#include "hle/os/os_report.h"

#include <fmt/format.h>

#include <cstdio>

#include "cpu/cpu_context.h"
#include "fatal/fatal_path_hooks.h"
#include "hle/console/guest_printf.h"
#include "memory/memory.h"

namespace OsReport {
namespace {
// Takes a guest report from format string to host output: the format is copied out of guest
// memory, the guest formatter pulls its arguments through callbacks over one shared cursor, and
// the finished text is folded into a repeat count or printed. Integer and float positions advance
// separately, so the callbacks depend on being called in the order of the conversions. What is
// remembered between reports lives in a printer, one per host thread.
bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t\n\r") == std::string::npos; }

uint64_t NextOsReportU64(OsReportVarArgState& cursor) {
  // A 64-bit value starts at an odd index: r5, r7, r9 or an 8-byte aligned stack slot.
  if (cursor.nextInteger % 2 == 0) ++cursor.nextInteger;
  // The high word is read first, in its own statement, because each read moves the cursor. Index 0
  // is rounded up to 1, so r5 gives the high half and r6 the low.
  const uint64_t high = NextOsReportU32(cursor);
  const uint64_t low = NextOsReportU32(cursor);
  return (high << 32) | low;
}

double NextOsReportDouble(OsReportVarArgState& cursor) {
  if (cursor.nextFloat >= kRegisterFloatArguments) return 0.0;
  return cursor.context->f[1 + cursor.nextFloat++].f64;
}

// One write, so a line of another thread never lands inside it.
void PrintReportLine(const std::string& text) {
  std::string line = "[OSReport] " + text;
  if (text.empty() || text.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}
}  // namespace

uint32_t NextOsReportU32(OsReportVarArgState& cursor) {
  const uint64_t i = cursor.nextInteger++;
  if (i < kRegisterIntegerArguments) return cursor.context->r[4 + i];
  // The eighth integer (i = 7) is read at r1 + 8, the ninth at r1 + 12.
  return Memory::Read32(cursor.context->r[1] + 8 + static_cast<uint32_t>(4 * (i - kRegisterIntegerArguments)));
}

std::optional<std::string> GetGuestString(uint32_t guestAddr) {
  if (guestAddr == 0) return std::nullopt;
  std::string text;
  for (uint32_t i = 0; i < kMaxGuestStringBytes; ++i) {
    const char c = static_cast<char>(Memory::Read8(guestAddr + i));
    if (c == '\0') break;
    text.push_back(c);
  }
  return text;
}

void OsReportPrinter::Report(const CpuContext* ctx, const char* format) {
  if (format == nullptr) {
    std::fputs("[OSReport] (null fmt)\n", stdout);
    std::fflush(stdout);
    return;
  }
  OsReportVarArgState cursor{ctx};
  const RuntimeHle::GuestPrintfCallbacks sources{
      [&cursor] { return NextOsReportU32(cursor); },
      [&cursor] { return NextOsReportU64(cursor); },
      [&cursor] { return NextOsReportDouble(cursor); },
      [](uint32_t guestAddr) { return GetGuestString(guestAddr).value_or("(null)"); },
  };
  uint64_t count = 0;
  const std::string text = RuntimeHle::FormatGuestPrintf(format, count, sources);

  if (IsBlank(text)) {
    // Blank text never replaces lastMessage_, so a blank line between two equal messages does not
    // end the fold. Once repeats are being counted, it is dropped as well.
    if (repeatCount_ != 0) return;
  } else if (text == lastMessage_) {
    ++repeatCount_;
    return;
  } else {
    // The count is written only when a different, non-blank text arrives: A, A, A, B prints A, a
    // note with 2, then B.
    if (repeatCount_ != 0) {
      fmt::print(stdout, "[OSReport] previous message repeated {} time(s)\n", repeatCount_);
      repeatCount_ = 0;
    }
    lastMessage_ = text;
  }
  PrintReportLine(text);
  DumpOnceForWarning(ctx, text);
}

void OsReportPrinter::DumpOnceForWarning(const CpuContext* ctx, const std::string& text) {
  const bool warning = text.find(" Warning:") != std::string::npos || text.find(" Panic:") != std::string::npos;
  // Testing the cap before the insert also keeps the set from growing past eight texts.
  if (!warning || dumpCount_ >= kMaxCpuDumps) return;
  if (!warnedMessages_.insert(text).second) return;
  ++dumpCount_;
  RuntimeCrash::DumpCpuState(ctx);
  if (dumpCount_ == kMaxCpuDumps) {
    fmt::print(stderr, "[runtime] guest warning context dumps capped at {}; further warnings log the message only.\n",
               kMaxCpuDumps);
  }
  std::fflush(stderr);
}
}  // namespace OsReport

void HLE_LogOSReport(CpuContext* ctx, const char* format) {
  thread_local OsReport::OsReportPrinter printer;
  printer.Report(ctx, format);
}

extern "C" void OS__Report_80235fe8(CpuContext* ctx) {
  // A null context gives a null format, which Report handles before it touches the context. The
  // optional must outlive the call, since c_str() points into it.
  const std::optional<std::string> format = ctx != nullptr ? OsReport::GetGuestString(ctx->r[3]) : std::nullopt;
  HLE_LogOSReport(ctx, format ? format->c_str() : nullptr);
}
