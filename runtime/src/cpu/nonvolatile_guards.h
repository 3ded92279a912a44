// Scope guards that put callee-saved guest registers back when a call ends or unwinds.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "cpu/cpu_context.h"
#include "cpu/translated_function.h"

// Saves the FPR14..FPR31 slots selected by a mask (bits 14..31); a contiguous run is copied as one block.
// Inline: it sits on every dispatched call.
class PpcNonvolatileFprGuard {
 public:
  PpcNonvolatileFprGuard(CpuContext* ctx, uint32_t mask)
      : ctx_(ctx), mask_(mask & kNonvolatileFprMaskBits), firstSlot_(0), runLength_(0) {
    if (ctx_ == nullptr || mask_ == 0) return;
    const uint32_t lowest = mask_ & (~mask_ + 1);
    const unsigned lowIndex = static_cast<unsigned>(std::countr_zero(mask_));
    if (((mask_ + lowest) & (mask_ + lowest - 1)) == 0) {  // one contiguous run (the sum is a power of two or 0)
      const unsigned endIndex = 32 - static_cast<unsigned>(std::countl_zero(mask_));
      firstSlot_ = static_cast<uint8_t>(lowIndex - kFirstNonvolatile);
      runLength_ = static_cast<uint8_t>(endIndex - lowIndex);
      std::memcpy(&saved_[firstSlot_], &ctx_->f[lowIndex], runLength_ * sizeof(uint64_t));
      return;
    }
    for (unsigned n = kFirstNonvolatile; n < 32; ++n) {
      if ((mask_ >> n) & 1) saved_[n - kFirstNonvolatile] = ctx_->f[n].u64;
    }
  }
  ~PpcNonvolatileFprGuard() {
    if (ctx_ == nullptr || mask_ == 0) return;
    if (runLength_ != 0) {
      std::memcpy(&ctx_->f[firstSlot_ + kFirstNonvolatile], &saved_[firstSlot_], runLength_ * sizeof(uint64_t));
      return;
    }
    for (unsigned n = kFirstNonvolatile; n < 32; ++n) {
      if ((mask_ >> n) & 1) ctx_->f[n].u64 = saved_[n - kFirstNonvolatile];
    }
  }
  PpcNonvolatileFprGuard(const PpcNonvolatileFprGuard&) = delete;
  PpcNonvolatileFprGuard& operator=(const PpcNonvolatileFprGuard&) = delete;

 private:
  static constexpr unsigned kFirstNonvolatile = 14;
  CpuContext* ctx_;
  uint32_t mask_;
  uint8_t firstSlot_;
  uint8_t runLength_;
  uint64_t saved_[18];
};

// Saves r14..r31 of a context (null: nothing captured) and writes them back at the end of the scope.
class PpcNonvolatileGprGuard {
 public:
  explicit PpcNonvolatileGprGuard(CpuContext* ctx) : ctx_(ctx) {
    if (ctx_ != nullptr) std::memcpy(saved_, &ctx_->r[14], sizeof(saved_));
  }
  ~PpcNonvolatileGprGuard() {
    if (ctx_ != nullptr) std::memcpy(&ctx_->r[14], saved_, sizeof(saved_));
  }
  PpcNonvolatileGprGuard(const PpcNonvolatileGprGuard&) = delete;
  PpcNonvolatileGprGuard& operator=(const PpcNonvolatileGprGuard&) = delete;

 private:
  CpuContext* ctx_;
  uint32_t saved_[18];
};
