// Special-purpose register moves without an inline form, and the time-base reads.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

struct CpuContext;

inline constexpr uint32_t kSprCount = 2048;
inline constexpr uint32_t kPvrValue = 0x00087200;

// SPRs that are neither context fields nor computed, and which unhandled numbers were already reported.
struct SprShadow {
  std::array<uint32_t, kSprCount> values{};
  std::bitset<kSprCount> warnedRead;
  std::bitset<kSprCount> warnedWrite;
};

// The process-wide shadow shared by all guest threads; guest thread only, never reset.
SprShadow& ProcessSprShadow();

// mfspr/mtspr on an explicit shadow and context (null: the context SPRs read 0 and drop writes).
uint64_t ReadSpr(SprShadow& shadow, CpuContext* ctx, uint32_t spr);
void WriteSpr(SprShadow& shadow, CpuContext* ctx, uint32_t spr, uint32_t value);

// On the process shadow and the thread's current context; an unhandled SPR is reported once, never fatal.
extern "C" {
// For SPR 268 the whole 64-bit time base (the caller keeps the low word).
uint64_t PPC_ReadSpr(uint32_t spr);
void PPC_WriteSpr(uint32_t spr, uint32_t value);
uint64_t PPC_Mftb();
uint32_t PPC_Mftbu();
}
