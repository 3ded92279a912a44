// Scope guards that put callee-saved guest registers back when a call ends or unwinds.
#pragma once

#include <cstdint>

#include "cpu/cpu_context.h"

// Saves the FPR14..FPR31 slots selected by a mask (bits 14..31); a contiguous run is copied as one block.
class PpcNonvolatileFprGuard {
 public:
  PpcNonvolatileFprGuard(CpuContext* ctx, uint32_t mask);
  ~PpcNonvolatileFprGuard();
  PpcNonvolatileFprGuard(const PpcNonvolatileFprGuard&) = delete;
  PpcNonvolatileFprGuard& operator=(const PpcNonvolatileFprGuard&) = delete;

 private:
  CpuContext* ctx_;
  uint32_t mask_;
  uint8_t firstSlot_;
  uint8_t runLength_;
  uint64_t saved_[18];
};

// Saves r14..r31 of a context (null: nothing captured) and writes them back at the end of the scope.
class PpcNonvolatileGprGuard {
 public:
  explicit PpcNonvolatileGprGuard(CpuContext* ctx);
  ~PpcNonvolatileGprGuard();
  PpcNonvolatileGprGuard(const PpcNonvolatileGprGuard&) = delete;
  PpcNonvolatileGprGuard& operator=(const PpcNonvolatileGprGuard&) = delete;

 private:
  CpuContext* ctx_;
  uint32_t saved_[18];
};
