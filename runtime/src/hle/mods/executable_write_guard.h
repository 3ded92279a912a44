// The executable-memory write guard: the registered executable ranges and the write veto memory asks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace RecompMod {
struct ExecutableRange {
  uint32_t start;
  uint32_t end;  // exclusive
  std::string name;
};

// Registers [start, end) and its cached and uncached mirrors, then refreshes the fast tables.
void RegisterExecutableRange(uint32_t start, uint32_t end, const std::string& name);

// False when the write may proceed (guard off, width 0, no registered page touched, or an allowed
// write into "StaticR.rel"); any other write into a registered range is fatal and does not return.
bool HandleExecutableWrite(uint32_t guestAddr, uint64_t width, uint64_t value);
// The same check without the "StaticR.rel" allowance; returns only when the write may proceed.
void CheckExecutableWrite(uint32_t guestAddr, uint64_t width, uint64_t value);

// In registration order, mirrors included; read without the lock.
const std::vector<ExecutableRange>& ExecutableRanges();
}  // namespace RecompMod
