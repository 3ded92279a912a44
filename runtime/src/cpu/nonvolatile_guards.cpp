// Nonvolatile FPR and GPR guards.
#include "cpu/nonvolatile_guards.h"

#include <bit>
#include <cstring>

#include "cpu/translated_function.h"

namespace {
// Copies callee-saved guest registers out of a context in a constructor and writes them back in
// the destructor, so a normal return and an exception both restore them. The FPR guard covers the
// registers its mask picks, the GPR guard r14 to r31 as one block. The context must outlive the
// guard.
constexpr unsigned kFirstNonvolatile = 14;
}

PpcNonvolatileFprGuard::PpcNonvolatileFprGuard(CpuContext* ctx, uint32_t mask)
    : ctx_(ctx), mask_(mask & kNonvolatileFprMaskBits), firstSlot_(0), runLength_(0) {
  if (ctx_ == nullptr || mask <= 0x3FFF) return;
  const uint32_t lowest = mask_ & (~mask_ + 1);
  const unsigned lowIndex = static_cast<unsigned>(std::countr_zero(mask_));
  // Adding the lowest bit carries through an unbroken run: 0x0003C000 + 0x4000 = 0x40000, which
  // gives slot 0 and length 4.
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

PpcNonvolatileFprGuard::~PpcNonvolatileFprGuard() {
  if (ctx_ == nullptr || mask_ == 0) return;
  // A scattered mask leaves runLength_ at 0 and restores register by register below.
  if (runLength_ != 0) {
    std::memcpy(&ctx_->f[firstSlot_ + kFirstNonvolatile], &saved_[firstSlot_], runLength_ * sizeof(uint64_t));
    return;
  }
  for (unsigned n = kFirstNonvolatile; n < 32; ++n) {
    if ((mask_ >> n) & 1) ctx_->f[n].u64 = saved_[n - kFirstNonvolatile];
  }
}

PpcNonvolatileGprGuard::PpcNonvolatileGprGuard(CpuContext* ctx) : ctx_(ctx) {
  if (ctx_ != nullptr) std::memcpy(saved_, &ctx_->r[kFirstNonvolatile], sizeof(saved_));
}

PpcNonvolatileGprGuard::~PpcNonvolatileGprGuard() {
  if (ctx_ != nullptr) std::memcpy(&ctx_->r[kFirstNonvolatile], saved_, sizeof(saved_));
}
