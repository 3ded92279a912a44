// Plain-text explanations of guest state: the register dump with annotated values, the diagnosis of a jump to an
// untranslated address, and raw snapshots of MEM1 and MEM2. Nothing here faults on unmapped guest memory; the
// functions take no locks of their own and may run on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

struct CpuContext;

// Exactly 8 upper-case hex digits.
std::string Hex32(uint32_t value);
// " label=0xVVVVVVVV" with the nearest symbol or registration and any text the value is or points to.
void PrintGuestValue(std::ostream& out, std::string_view label, uint32_t value);

namespace SystemBridge {
void DumpCpuState(std::ostream& out, const CpuContext* ctx);
void DumpCpuState(const CpuContext* ctx);  // to standard error
// Writes nothing when either pointer is null.
void DumpCrashHeuristics(std::ostream& out, const CpuContext* ctx, const uint32_t* jumpTarget);
// MEM1 to `mem1Path`, MEM2 beside it with ".mem2" appended; one log line per file written.
void WriteGuestMemorySnapshot(std::ostream& out, const std::filesystem::path& mem1Path);
}  // namespace SystemBridge
